// The VGA in 80x25 colour text mode: CRT controller, input status and frame timing.
#include "machine/sim/vga.h"

#include "machine/sim/pc.h"

void VgaReset() {}
void VgaAdvance() {}
bool VgaPortRead(uint16_t, uint8_t*) { return false; }
bool VgaPortWrite(uint16_t, uint8_t) { return false; }
