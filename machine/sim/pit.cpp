// Channel 0 of the programmable interval timer: a square wave at 1193182 Hz divided by the
// divisor (0 counts as 65536), raising IRQ 0 once per period. A new divisor starts counting when
// its high byte is written. Its count can be latched and read, low byte first: as in mode 3 on
// the real chip it runs down from the divisor by two per input clock through each half of the
// period, the first half one clock longer when the divisor is odd.
#include "machine/sim/pc.h"

namespace {

// When the n-th interrupt since the divisor was loaded falls due.
uint64_t PeriodEndNs(uint64_t n) {
    unsigned __int128 clocks = static_cast<unsigned __int128>(n) * pc->pitDivisor;
    return pc->pitStartNs + static_cast<uint64_t>(clocks * kNsPerSecond / kPitInputHz);
}

// The count register now.
uint16_t CurrentCount() {
    unsigned __int128 clocks = static_cast<unsigned __int128>(pc->timeNs - pc->pitStartNs) *
                               kPitInputHz / kNsPerSecond;
    uint32_t inPeriod = static_cast<uint32_t>(clocks % pc->pitDivisor);
    uint32_t firstHalf = (pc->pitDivisor + 1) / 2;
    uint32_t inHalf = inPeriod < firstHalf ? inPeriod : inPeriod - firstHalf;
    return static_cast<uint16_t>((pc->pitDivisor & ~1u) - 2 * inHalf);
}

}  // namespace

void PitReset() {
    pc->pitDivisor = 65536;
    pc->pitStartNs = pc->timeNs;
    pc->pitPeriodsDone = 0;
    pc->pitNextPeriodNs = PeriodEndNs(1);
    pc->pitLowWritten = false;
}

void PitAdvance() {
    while (pc->pitNextPeriodNs <= pc->timeNs) {
        ++pc->pitPeriodsDone;
        pc->pitNextPeriodNs = PeriodEndNs(pc->pitPeriodsDone + 1);
        RaiseIrq(kTimerIrq);
    }
}

uint8_t PitPortRead(uint16_t) {
    if (pc->pitLatchBytesLeft == 0) return 0xFF;  // unlatched reads are not used by the program
    uint8_t value = static_cast<uint8_t>(pc->pitLatchBytesLeft == 2 ? pc->pitLatch : pc->pitLatch >> 8);
    --pc->pitLatchBytesLeft;
    return value;
}

void PitPortWrite(uint16_t port, uint8_t value) {
    if (port == kPitCommandPort && (value & (kPitChannelBits | kPitAccessBits)) == kPitLatchChannel0) {
        pc->pitLatch = CurrentCount();
        pc->pitLatchBytesLeft = 2;
        return;
    }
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
    pc->pitNextPeriodNs = PeriodEndNs(1);
    pc->pitLowWritten = false;
}
