// The timer service on the simulated PC: the accumulator that keeps the system clock at 18.2 Hz,
// the timer rate changes, and the hooking and unhooking of interrupt 08h around a whole run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/sim/pc.h"
#include "machine/sim/run.h"
#include "player/internals.h"
#include "tests/sim_helpers.h"
#include "tools/tune/module_builder.h"

namespace {

// Lets virtual time pass in the foreground, as the viewer does, by reading the VGA status port.
void PassTime(double seconds) {
    uint64_t until = pc->timeNs + static_cast<uint64_t>(seconds * kNsPerSecond);
    while (pc->timeNs < until) PortRead(0x3DA);
}

void EndAndCatch() {
    try {
        EndProgram(0);
        FAIL() << "EndProgram returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
}

size_t KeyOnWrites() {
    size_t count = 0;
    for (uint32_t i = 0; i < pc->opl.writeCount; ++i) {
        const Opl2Write& w = pc->opl.writes[i];
        if (w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20)) ++count;
    }
    return count;
}

bool ChipAllZero() {
    for (int reg = 0x20; reg <= 0xF5; ++reg) {
        if (pc->opl.registers[reg] != 0) return false;
    }
    return true;
}

// Nine channels with notes, an instrument and slides on every line: the heaviest kind of tick.
TestModule BusyModule() {
    TestModule module;
    module.flags = 0x02;
    module.instruments = {{1, {0x01, 0x01, 0x10, 0x20, 0xF3, 0xF4, 0x46, 0x66, 0x08, 0x00, 0x01}}};
    module.order = {0, 0x80};
    for (uint8_t n = 0; n < 64; ++n) {
        TestLine line{n, {}};
        for (uint8_t c = 0; c < 9; ++c) {
            uint8_t effect = (n % 2) ? 0x01 : 0x0A;
            line.entries.push_back(TestEntry{c, static_cast<uint8_t>(0x31 + c + (n % 3)),
                                             static_cast<uint8_t>(0x10 | effect), 3});
        }
        module.patterns[0].push_back(line);
    }
    return module;
}

TEST(TimerInterrupt, PassesTheInterruptOnOncePer65536InputClocks) {
    StartSimulatedPc(SimOptions());
    InstallTimer();
    DisableInterrupts();
    SelectTempo(0);
    EXPECT_EQ(TimerProgramming(), (std::vector<uint8_t>{0x36, 0x35, 0x5D}));
    EXPECT_EQ(timerDivisor, 23861);
    EXPECT_EQ(tickAccumulator, 0);

    const uint16_t accumulators[12] = {23861, 47722, 6047, 29908, 53769, 12094,
                                       35955, 59816, 18141, 42002, 327,   24188};
    std::vector<int> passedOn;
    size_t endsOfInterrupt = 0;
    for (int interrupt = 1; interrupt <= 30; ++interrupt) {
        size_t before = PortWritesTo(0x20).size();
        FarPointer next = TimerInterrupt();
        if (interrupt <= 12) EXPECT_EQ(tickAccumulator, accumulators[interrupt - 1]) << interrupt;
        if (next == previousTimerVector) passedOn.push_back(interrupt);
        else EXPECT_EQ(next, kReturnFromInterrupt);
        endsOfInterrupt += PortWritesTo(0x20).size() - before;
    }
    EXPECT_EQ(passedOn, (std::vector<int>{3, 6, 9, 11, 14, 17, 20, 22, 25, 28}));
    EXPECT_EQ(endsOfInterrupt, 20u) << "the handler ends every other interrupt itself";
}

TEST(TimerService, ChangesTheTimerRateOnlyWhenTheTempoNeedsIt) {
    StartSimulatedPc(SimOptions());
    InstallTimer();
    EXPECT_EQ(GetInterruptVectorDirect(0x08), InterruptEntry(TimerInterrupt));
    EXPECT_EQ(previousTimerVector, kBiosTimerHandler);
    DisableInterrupts();
    // Right after InstallTimer every interrupt is passed on, without an end-of-interrupt of its own.
    EXPECT_EQ(TimerInterrupt(), kBiosTimerHandler);
    EXPECT_EQ(pc->portWriteCount, 0u);
    EnableInterrupts();

    SelectTempo(1);  // slow at the default rate: only the flag
    EXPECT_EQ(pc->portWriteCount, 0u);
    EXPECT_EQ(fastTempo, 0);
    SelectTempo(0);
    EXPECT_EQ(pc->portWriteCount, 3u);
    tickAccumulator = 1234;
    SelectTempo(0);  // already fast: nothing written, the sum kept
    EXPECT_EQ(pc->portWriteCount, 3u);
    EXPECT_EQ(tickAccumulator, 1234);
    SelectTempo(1);  // slow after fast: the default rate again
    EXPECT_EQ(TimerProgramming(), (std::vector<uint8_t>{0x36, 0x35, 0x5D, 0x36, 0x00, 0x00}));
    EXPECT_EQ(timerFast, 0);
    EXPECT_EQ(fastTempo, 0);

    InstallTimer();  // a second one changes nothing
    EXPECT_EQ(previousTimerVector, kBiosTimerHandler);
    EXPECT_EQ(currentExitHandler, PlayerExitHandler);
}

TEST(TimerService, PlaysAt50HzWhileTheSystemClockKeeps18Point2AndGivesAllBackAtTheEnd) {
    SimOptions options;
    options.maxSeconds = 100;
    StartSimulatedPc(options);
    std::vector<uint8_t> module = BusyModule().Build();
    InstallTimer();
    ASSERT_EQ(SetupModule(module.data()), kSetupPlaying);
    uint32_t startTicks = BiosTickCount();
    uint64_t startNs = pc->timeNs;

    PassTime(60);

    uint32_t ticks = BiosTickCount() - startTicks;
    EXPECT_NEAR(static_cast<double>(ticks), 1092, 1);
    // 50 module ticks a second at speed 2: 1500 lines of nine key-ons each, and on every other
    // line a pitch slide that writes the keyed-on 0xB0 registers again on both of its ticks.
    EXPECT_NEAR(static_cast<double>(KeyOnWrites()), 1500 * 9 + 750 * 18, 18 * 2);
    EXPECT_GT(pc->timeNs - startNs, 0u);

    EndAndCatch();
    EXPECT_EQ(GetInterruptVectorDirect(0x08), kBiosTimerHandler);
    EXPECT_EQ(TimerProgramming(), (std::vector<uint8_t>{0x36, 0x35, 0x5D, 0x36, 0x00, 0x00}));
    EXPECT_EQ(pc->pitDivisor, 65536u);
    EXPECT_TRUE(ChipAllZero());
    EXPECT_TRUE(Opl2Silent());
    EXPECT_EQ(pc->opl.earlyAccesses, 0u) << "foreground and interrupt writes never ran into each other";
    EXPECT_EQ(timerHooked, 0);
    EXPECT_EQ(currentExitHandler, nullptr);
}

TEST(TimerService, ARefusedModuleLeavesTheTimerAloneAndTheChipSilent) {
    StartSimulatedPc(SimOptions());
    std::vector<uint8_t> module = BusyModule().Build();
    module[3] = 'X';
    InstallTimer();
    EXPECT_EQ(SetupModule(module.data()), kSetupBadSignature);
    uint32_t startTicks = BiosTickCount();

    PassTime(5);

    EXPECT_NEAR(static_cast<double>(BiosTickCount() - startTicks), 91, 1) << "every interrupt passed on";
    EndAndCatch();
    EXPECT_EQ(GetInterruptVectorDirect(0x08), kBiosTimerHandler);
    EXPECT_TRUE(TimerProgramming().empty());
    EXPECT_TRUE(PortWritesTo(0x20).empty());
    EXPECT_EQ(KeyOnWrites(), 0u);
    EXPECT_EQ(pc->opl.writeCount, 2 * StopMusicWrites().size() + 3);
    EXPECT_TRUE(ChipAllZero());
}

TEST(Program, ANormalEndRestoresTheTimerAndSilencesTheChip) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", "ZAV\r\n");
    SimOptions options = OptionsFor(directory);
    options.keys = {{3 * kNsPerSecond, true, 0x01}, {3 * kNsPerSecond + 50000000, false, 0x01}};  // Esc

    SimRun run = RunProgram(options);

    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(GetInterruptVectorDirect(0x08), kBiosTimerHandler);
    EXPECT_EQ(TimerProgramming(), (std::vector<uint8_t>{0x36, 0x35, 0x5D, 0x36, 0x00, 0x00}));
    EXPECT_TRUE(ChipAllZero());
    EXPECT_TRUE(Opl2Silent());
    EXPECT_EQ(pc->opl.earlyAccesses, 0u);
}

TEST(Program, AUserBreakWhileTheMusicPlaysEndsWith255AndGivesTheTimerBack) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", "ZAV\r\n");
    SimOptions options = OptionsFor(directory);
    options.keys = {{3 * kNsPerSecond, true, 0x01}, {3 * kNsPerSecond + 50000000, false, 0x01}};  // Esc
    ASSERT_EQ(RunProgram(options).exitCode, 0);
    // The last services are the viewer's 35h and 25h as it takes the keyboard, its 25h as it
    // gives it back, and the end (4Ch). A break in the 25h that takes the keyboard comes while
    // the music plays and the keyboard is still the BIOS's.
    options.userBreakAtService = pc->dosServiceCount - 2;

    SimRun run = RunProgram(options);

    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(GetInterruptVectorDirect(0x08), kBiosTimerHandler);
    EXPECT_EQ(GetInterruptVectorDirect(0x09), kBiosKeyboardHandler);
    EXPECT_EQ(PortWritesTo(0x40), (std::vector<uint8_t>{0x35, 0x5D, 0x00, 0x00})) << "set fast, then back";
    EXPECT_TRUE(ChipAllZero());
    EXPECT_EQ(pc->opl.earlyAccesses, 0u);
}

}  // namespace
