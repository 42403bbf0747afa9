// The keyboard controller: set-1 scan codes on port 0x60, IRQ 1, the port 0x61 acknowledge.
#include "machine/sim/keyboard.h"

#include "machine/sim/pc.h"

void KeyboardReset() {}
void KeyboardAdvance() {}
bool KeyboardPortRead(uint16_t, uint8_t*) { return false; }
bool KeyboardPortWrite(uint16_t, uint8_t) { return false; }
