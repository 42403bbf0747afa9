// The OPL2 FM chip at ports 0x388/0x389: register file and a log of every register write.
#include "machine/sim/opl2.h"

#include <algorithm>
#include <cstring>

#include "machine/sim/pc.h"

namespace {

const uint8_t kStatusIdle = 0x00;  // no timer expired, no interrupt
const uint8_t kAttackRateShift = 4;    // 0x60+op bits 4-7
const uint8_t kReleaseRateBits = 0x0F; // 0x80+op bits 0-3

// The channel an operator offset belongs to (the offsets 6, 7, 0x0E and 0x0F belong to none).
int ChannelOf(uint8_t slot) {
    uint8_t inRow = slot % 8;
    return inRow < 6 ? slot / 8 * 3 + inRow % kOplCarrierOffset : -1;
}

// Brings the operator's envelope up to now, under the registers as they stand.
void Settle(uint8_t slot) {
    Opl2State& opl = pc->opl;
    int channel = ChannelOf(slot);
    uint64_t elapsed = pc->timeNs - opl.releasedNs[slot];
    opl.releasedNs[slot] = pc->timeNs;
    if (channel < 0) return;
    if (opl.registers[OplKeyBlock(static_cast<uint8_t>(channel))] & kOplKeyOn) {
        if (opl.registers[kOplAttackDecayGroup + slot] >> kAttackRateShift) opl.released[slot] = 0;
        return;
    }
    uint8_t rate = opl.registers[kOplSustainReleaseGroup + slot] & kReleaseRateBits;
    if (rate == 0 || opl.released[slot] >= 1) return;
    double release = static_cast<double>(kFastestReleaseNs << (15 - rate));
    opl.released[slot] = std::min(1.0, opl.released[slot] + static_cast<double>(elapsed) / release);
}

// The operators whose envelope a write to `reg` may change.
void SettleOperatorsOf(uint8_t reg) {
    if (reg >= OplKeyBlock(0) && reg < OplKeyBlock(kChannelCount)) {
        uint8_t channel = static_cast<uint8_t>(reg - kOplKeyBlockGroup);
        uint8_t modulator = static_cast<uint8_t>(channel / 3 * 8 + channel % 3);
        Settle(modulator);
        Settle(static_cast<uint8_t>(modulator + kOplCarrierOffset));
    }
    for (uint8_t group : {kOplAttackDecayGroup, kOplSustainReleaseGroup}) {
        if (reg >= group && reg < group + kOplOperatorSlots) Settle(static_cast<uint8_t>(reg - group));
    }
}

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
    for (uint8_t slot = 0; slot < kOplOperatorSlots; ++slot) {
        opl.released[slot] = 1;
        opl.releasedNs[slot] = pc->timeNs;
    }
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
    SettleOperatorsOf(opl.index);  // up to the write under the rates before it
    opl.registers[opl.index] = value;
    SettleOperatorsOf(opl.index);  // a key-on or attack rate that takes effect at once
    opl.lastDataNs = pc->timeNs;
    if (opl.writeCount < kMaxOplWrites) {
        opl.writes[opl.writeCount++] = Opl2Write{pc->timeNs, opl.index, value};
    }
}

bool Opl2Silent() {
    for (uint8_t slot = 0; slot < kOplOperatorSlots; ++slot) {
        Settle(slot);
        if (ChannelOf(slot) >= 0 && pc->opl.released[slot] < 1) return false;
    }
    return (pc->opl.registers[kOplRhythmRegister] & kOplRhythmMode) == 0;
}
