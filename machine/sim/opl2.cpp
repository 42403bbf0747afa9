// The OPL2 FM chip at ports 0x388/0x389: register file and a log of every register write.
#include "machine/sim/opl2.h"

#include <cstring>

#include "machine/sim/pc.h"

namespace {

const uint8_t kStatusIdle = 0x00;  // no timer expired, no interrupt

}  // namespace

void Opl2Reset() {
    Opl2State& opl = pc->opl;
    std::memset(opl.registers, 0, sizeof opl.registers);
    opl.index = 0;
    opl.lastIndexNs = 0;
    opl.lastDataNs = 0;
    opl.written = false;
    opl.earlyAccesses = 0;
    opl.writeCount = 0;
}

uint8_t Opl2PortRead(uint16_t /* the status port */) { return kStatusIdle; }

void Opl2PortWrite(uint16_t port, uint8_t value) {
    Opl2State& opl = pc->opl;
    if (port == OplPort) {
        if (opl.written && pc->timeNs - opl.lastDataNs < kOplDataSettleNs) ++opl.earlyAccesses;
        opl.index = value;
        opl.lastIndexNs = pc->timeNs;
        opl.written = true;
        return;
    }
    // The data port.
    if (!opl.written || pc->timeNs - opl.lastIndexNs < kOplIndexSettleNs) ++opl.earlyAccesses;
    opl.registers[opl.index] = value;
    opl.lastDataNs = pc->timeNs;
    if (opl.writeCount < kMaxOplWrites) {
        opl.writes[opl.writeCount++] = Opl2Write{pc->timeNs, opl.index, value};
    }
}

bool Opl2Silent() {
    for (uint8_t channel = 0; channel < kChannelCount; ++channel) {
        if (pc->opl.registers[OplKeyBlock(channel)] & kOplKeyOn) return false;
    }
    return (pc->opl.registers[kOplRhythmRegister] & kOplRhythmMode) == 0;
}
