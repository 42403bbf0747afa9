// The keyboard controller: set-1 scan codes on port 0x60, IRQ 1, the port 0x61 acknowledge.
#pragma once

#include <stdint.h>

struct KeyboardState {
    uint8_t unused;
};

void KeyboardReset();
// Called whenever the clock has moved on.
void KeyboardAdvance();
bool KeyboardPortRead(uint16_t port, uint8_t* value);
bool KeyboardPortWrite(uint16_t port, uint8_t value);
