// The scroll keeps one step per frame while long timer interrupts run, and holds those
// interrupts back by at most half a frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/sim/pc.h"
#include "machine/sim/vga.h"
#include "viewer/viewer.h"

namespace {

const uint16_t kFiftyHertzDivisor = 23864;   // 1193182 / 50
const double kFrameNs = 1e9 / 70.086;

int busyTickPolls;
int ticksRun;
uint64_t longestDelayNs;

uint64_t DueTimeOfLastPeriod() {
    unsigned __int128 clocks = static_cast<unsigned __int128>(pc->pitPeriodsDone) * pc->pitDivisor;
    return pc->pitStartNs + static_cast<uint64_t>(clocks * kNsPerSecond / kPitInputHz);
}

// A timer tick that keys notes on: it reads a port for a while, as register writes do.
FarPointer BusyTick() {
    // Measured once the viewer has learnt how long a frame is.
    if (pc->timeNs > kNsPerSecond) {
        longestDelayNs = std::max(longestDelayNs, pc->timeNs - DueTimeOfLastPeriod());
    }
    ++ticksRun;
    for (int i = 0; i < busyTickPolls; ++i) PortRead(0x388);
    PortWrite(0x20, 0x20);
    return kReturnFromInterrupt;
}

void HookBusyTicksAtFiftyHertz(int pollsPerTick) {
    busyTickPolls = pollsPerTick;
    DisableInterrupts();
    SetInterruptVectorDirect(0x08, InterruptEntry(BusyTick));
    PortWrite(0x43, 0x36);
    PortWrite(0x40, kFiftyHertzDivisor & 0xFF);
    PortWrite(0x40, kFiftyHertzDivisor >> 8);
    EnableInterrupts();
}

class FramePace : public testing::TestWithParam<int> {};

TEST_P(FramePace, LongTimerTicksNeitherHideTheRetraceNorWaitMoreThanHalfAFrame) {
    StartSimulatedPc(SimOptions());
    HookBusyTicksAtFiftyHertz(GetParam() * 1000);  // a port read takes 1 µs

    const int kCalls = 700;  // ten seconds
    for (int i = 0; i < kCalls; ++i) SetScroll(static_cast<uint16_t>(i % 400));

    ASSERT_EQ(pc->vga.scrollWriteCount, static_cast<uint32_t>(kCalls));
    int framesLost = 0;
    for (uint32_t i = 1; i < pc->vga.scrollWriteCount; ++i) {
        framesLost += pc->vga.scrollWrites[i].frame != pc->vga.scrollWrites[i - 1].frame + 1;
    }
    EXPECT_EQ(framesLost, 0);
    EXPECT_NEAR(ticksRun, 500, 2) << "every tick ran";
    EXPECT_LT(longestDelayNs, kFrameNs / 2 + 100000);
}

// Ticks of the carried tune last up to 4 ms here; 6 ms is about the most that fits, since a tick
// held back to the start of a frame can meet the next one there.
INSTANTIATE_TEST_SUITE_P(TickMilliseconds, FramePace, testing::Values(2, 4, 6));

TEST(FramePaceDeadRetrace, ABitThatNeverRisesHoldsNoInterruptBackAfterItsFirstWait) {
    StartSimulatedPc(SimOptions());
    pc->vga.retraceSignal = kRetraceStuckClear;

    for (int i = 0; i < 40; ++i) SetScroll(800);

    double seconds = pc->timeNs / 1e9;
    EXPECT_GT(seconds, 2.5);
    EXPECT_NEAR(BiosTickCount(), seconds * 18.2065, 2) << "the BIOS clock kept its pace";
}

}  // namespace
