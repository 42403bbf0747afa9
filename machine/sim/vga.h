// The VGA in 80x25 colour text mode: CRT controller, input status and frame timing.
#pragma once

#include <stdint.h>

struct VgaState {
    uint8_t unused;
};

void VgaReset();
// Called whenever the clock has moved on.
void VgaAdvance();
bool VgaPortRead(uint16_t port, uint8_t* value);
bool VgaPortWrite(uint16_t port, uint8_t value);
