// The OPL2 FM chip at ports 0x388/0x389: register file and a log of every register write.
#pragma once

#include <stdint.h>

struct Opl2State {
    uint8_t unused;
};

void Opl2Reset();
// Called whenever the clock has moved on.
void Opl2Advance();
bool Opl2PortRead(uint16_t port, uint8_t* value);
bool Opl2PortWrite(uint16_t port, uint8_t value);
