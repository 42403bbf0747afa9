// The OPL2 FM chip at ports 0x388/0x389: register file and a log of every register write.
#include "machine/sim/opl2.h"

#include "machine/sim/pc.h"

void Opl2Reset() {}
void Opl2Advance() {}
bool Opl2PortRead(uint16_t, uint8_t*) { return false; }
bool Opl2PortWrite(uint16_t, uint8_t) { return false; }
