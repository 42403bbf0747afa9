// The viewer's own keyboard interrupt: it keeps the newest make code for the browse loop and
// nothing else, so while it is in no key reaches the BIOS. It joins the exit chain, so that every
// end of the program gives interrupt 09h back, a user break during a DOS call of the viewer's too.
#include "machine/machine.h"
#include "machine/pc_hardware.h"
#include "viewer/viewer.h"

volatile uint8_t lastScanCode;

namespace {

uint8_t keyboardHooked;
FarPointer savedKeyboardVector;
ExitHandler previousExitHandler;

void KeyboardExitHandler() {
    currentExitHandler = previousExitHandler;
    RemoveKeyboard();
}

}  // namespace

void InstallKeyboard() {
    savedKeyboardVector = GetInterruptVector(kKeyboardVector);
    previousExitHandler = currentExitHandler;
    currentExitHandler = KeyboardExitHandler;
    keyboardHooked = 1;   // from here on every end sets the vector and the repeat rate back
    SetTypematic(0, 0);   // 250 ms, then 30 a second: a held key acts on every frame
    SetInterruptVector(kKeyboardVector, InterruptEntry(KeyboardInterrupt));
}

void RemoveKeyboard() {
    if (!keyboardHooked) return;
    // A user break reported during this call ends the program before the flag is cleared, and
    // the exit chain comes back here.
    SetInterruptVector(kKeyboardVector, savedKeyboardVector);
    keyboardHooked = 0;
    SetTypematic(1, 12);  // a fixed, moderate setting for whatever runs next
}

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
