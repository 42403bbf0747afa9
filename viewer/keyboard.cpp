// The viewer's own keyboard interrupt: it keeps the newest make code for the browse loop and
// nothing else, so while it is in no key reaches the BIOS.
#include "machine/machine.h"
#include "viewer/viewer.h"

volatile uint8_t lastScanCode;

namespace {

const uint16_t kKeyboardDataPort = 0x60;
const uint16_t kKeyboardControlPort = 0x61;
const uint8_t kKeyboardAcknowledge = 0x80;   // port 0x61 bit 7
const uint8_t kReleaseOrPrefix = 0x80;        // releases, 0xE0/0xE1 prefixes, keyboard replies

}  // namespace

FarPointer KeyboardInterrupt() {
    uint8_t code = PortRead(kKeyboardDataPort);
    if (code & kReleaseOrPrefix) code = 0;
    lastScanCode = code;
    uint8_t control = PortRead(kKeyboardControlPort);
    PortWrite(kKeyboardControlPort, static_cast<uint8_t>(control | kKeyboardAcknowledge));
    PortWrite(kKeyboardControlPort, control);
    PortWrite(kPicCommandPort, kEndOfInterrupt);
    return kReturnFromInterrupt;
}

void SetTypematic(uint8_t delayCode, uint8_t rateCode) { BiosSetTypematic(delayCode, rateCode); }
