// The OPL2 FM chip at ports 0x388/0x389: register file and a log of every register write.
//
// The chip's registers are write-only: a write to 0x388 selects a register, the next write to
// 0x389 sets it; a read of 0x388 gives the status register (no timer runs here, so it reads 0).
// The chip needs time after each half of a write (3.3 µs after the index, 23 µs after the data);
// an access that comes sooner would be lost on the real chip, so it is counted here.
//
// Of the sound itself only what tells whether it can be heard is kept: how far each operator's
// envelope stands from its full level towards rest. Keyed on with a non-zero attack rate it is at
// full level (the loudest it may be); keyed on with attack rate 0 it stays where it stands; keyed
// off it releases at its release rate, from full level to rest in kFastestReleaseNs at rate 15
// and twice that for each rate below, while rate 0 holds it where it stands.
#pragma once

#include <stdint.h>

struct Opl2Write {
    uint64_t timeNs;
    uint8_t reg;
    uint8_t value;
};

const uint32_t kMaxOplWrites = 1u << 21;
const uint64_t kOplIndexSettleNs = 3300;
const uint64_t kOplDataSettleNs = 23000;
const uint8_t kOplOperatorSlots = 0x16;             // operator offsets 0x00-0x15
const uint64_t kFastestReleaseNs = 2400000;         // full level to rest at release rate 15

struct Opl2State {
    uint8_t registers[256];
    uint8_t index;                  // the register the next data write goes to
    uint64_t lastIndexNs;           // when 0x388 and 0x389 were last written
    uint64_t lastDataNs;
    bool written;                   // any write at all yet
    uint32_t earlyAccesses;         // writes that came before the chip had settled
    uint32_t writeCount;
    double released[kOplOperatorSlots];  // 0 at full level, 1 at rest
    uint64_t releasedNs[kOplOperatorSlots];
    Opl2Write writes[kMaxOplWrites];
};

void Opl2Reset();
// The status port (0x388) read; both ports written.
uint8_t Opl2PortRead(uint16_t port);
void Opl2PortWrite(uint16_t port, uint8_t value);

// True when every operator's envelope is at rest and rhythm mode is off: nothing can be heard,
// and a channel keyed on later, with the attack rate 0 that a reset leaves, stays silent.
bool Opl2Silent();
