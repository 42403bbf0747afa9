// The scroll keeps one step per frame while long timer interrupts run, and holds those
// interrupts back by at most two thirds of a frame.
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

// A timer tick that keys notes on: it reads a port for a while, as register writes do. Ticks are
// light for the first second, while the viewer measures how long a frame is (the carried tune's
// ticks are then a few register writes each).
FarPointer BusyTick() {
    bool measured = pc->timeNs > kNsPerSecond;
    if (measured) longestDelayNs = std::max(longestDelayNs, pc->timeNs - DueTimeOfLastPeriod());
    ++ticksRun;
    for (int i = 0; i < (measured ? busyTickPolls : 100); ++i) PortRead(0x388);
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

TEST_P(FramePace, LongTimerTicksNeitherHideTheRetraceNorWaitMoreThanTwoThirdsOfAFrame) {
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
    EXPECT_LT(longestDelayNs, kFrameNs * 2 / 3 + 100000);
}

// The carried tune's heaviest tick takes 3.7 ms here and 7.5 ms on a 386SX-20; here every tick is
// that heavy, and 9 ms is about the most that fits.
INSTANTIATE_TEST_SUITE_P(TickMilliseconds, FramePace, testing::Values(2, 5, 8));

TEST(FramePaceDeadRetrace, ABitThatNeverRisesHoldsNoInterruptBackAfterItsFirstWait) {
    StartSimulatedPc(SimOptions());
    pc->vga.retraceSignal = kRetraceStuckClear;

    for (int i = 0; i < 40; ++i) SetScroll(800);

    double seconds = pc->timeNs / 1e9;
    EXPECT_GT(seconds, 2.5);
    EXPECT_NEAR(BiosTickCount(), seconds * 18.2065, 2) << "the BIOS clock kept its pace";
}

}  // namespace
