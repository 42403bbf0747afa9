// The viewer's own keyboard interrupt: it keeps the newest make code for the browse loop and
// nothing else, so while it is in no key reaches the BIOS.
#include "machine/machine.h"
#include "machine/pc_hardware.h"
#include "viewer/viewer.h"

volatile uint8_t lastScanCode;

FarPointer KeyboardInterrupt() {
    uint8_t code = PortRead(kKeyboardDataPort);
    // Releases, the 0xE0/0xE1 prefixes and keyboard replies leave the byte alone: a key tapped
    // within one frame (or during an animation) is still there when the loop looks.
    if (!(code & kScanReleaseBit)) lastScanCode = code;
    uint8_t control = PortRead(kKeyboardControlPort);
    PortWrite(kKeyboardControlPort, static_cast<uint8_t>(control | kKeyboardAcknowledge));
    PortWrite(kKeyboardControlPort, control);
    PortWrite(kPicCommandPort, kEndOfInterrupt);
    return kReturnFromInterrupt;
}

void SetTypematic(uint8_t delayCode, uint8_t rateCode) { BiosSetTypematic(delayCode, rateCode); }
