// Channel 0 of the programmable interval timer: a square wave at 1193182 Hz divided by the
// divisor (0 counts as 65536), raising IRQ 0 once per period. A new divisor starts counting when
// its high byte is written.
#include "machine/sim/pc.h"

namespace {

// When the n-th interrupt since the divisor was loaded falls due.
uint64_t PeriodEndNs(uint64_t n) {
    unsigned __int128 clocks = static_cast<unsigned __int128>(n) * pc->pitDivisor;
    return pc->pitStartNs + static_cast<uint64_t>(clocks * kNsPerSecond / kPitInputHz);
}

}  // namespace

void PitReset() {
    pc->pitDivisor = 65536;
    pc->pitStartNs = pc->timeNs;
    pc->pitPeriodsDone = 0;
    pc->pitLowWritten = false;
}

void PitAdvance() {
    while (PeriodEndNs(pc->pitPeriodsDone + 1) <= pc->timeNs) {
        ++pc->pitPeriodsDone;
        RaiseIrq(kTimerIrq);
    }
}

void PitPortWrite(uint16_t port, uint8_t value) {
    if (port == kPitCommandPort) {
        pc->pitCommand = value;
        pc->pitLowWritten = false;
        return;
    }
    // Channel 0 with low byte then high byte (access bits 11) is the only form the program uses.
    if ((pc->pitCommand & kPitChannelBits) != 0 ||
        (pc->pitCommand & kPitAccessBits) != kPitAccessLowThenHigh) {
        return;
    }
    if (!pc->pitLowWritten) {
        pc->pitLowByte = value;
        pc->pitLowWritten = true;
        return;
    }
    uint32_t divisor = pc->pitLowByte | static_cast<uint32_t>(value) << 8;
    pc->pitDivisor = divisor == 0 ? 65536 : divisor;
    pc->pitStartNs = pc->timeNs;
    pc->pitPeriodsDone = 0;
    pc->pitLowWritten = false;
}
