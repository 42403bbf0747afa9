// The scroll keeps one step per frame while long timer interrupts run, and holds those
// interrupts back by at most half a frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/sim/pc.h"
#include "viewer/viewer.h"

namespace {

const uint16_t kFiftyHertzDivisor = 23864;   // 1193182 / 50
const int kBusyTickPolls = 4000;             // a tick that keys nine notes on: about 4 ms
const double kFrameNs = 1e9 / 70.086;

int ticksRun;
uint64_t longestDelayNs;

uint64_t DueTimeOfLastPeriod() {
    unsigned __int128 clocks = static_cast<unsigned __int128>(pc->pitPeriodsDone) * pc->pitDivisor;
    return pc->pitStartNs + static_cast<uint64_t>(clocks * kNsPerSecond / kPitInputHz);
}

FarPointer BusyTick() {
    // Measured once the viewer has learnt how long a frame is.
    if (pc->timeNs > kNsPerSecond) {
        longestDelayNs = std::max(longestDelayNs, pc->timeNs - DueTimeOfLastPeriod());
    }
    ++ticksRun;
    for (int i = 0; i < kBusyTickPolls; ++i) PortRead(0x388);
    PortWrite(0x20, 0x20);
    return kReturnFromInterrupt;
}

TEST(FramePace, LongTimerTicksNeitherHideTheRetraceNorWaitMoreThanHalfAFrame) {
    StartSimulatedPc(SimOptions());
    DisableInterrupts();
    SetInterruptVectorDirect(0x08, InterruptEntry(BusyTick));
    PortWrite(0x43, 0x36);
    PortWrite(0x40, kFiftyHertzDivisor & 0xFF);
    PortWrite(0x40, kFiftyHertzDivisor >> 8);
    EnableInterrupts();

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

}  // namespace
