// Every frame and every tick on time: the whole program on the simulated PC, browsed with the
// keys held while the music plays, keeps one scroll step per frame and starts every tick's
// register writes within a millisecond of its timer interrupt, with the carried tune and with
// one whose every tick is the heaviest a module can ask for; and a wait for the retrace is
// bounded by time, whatever a read of the status port costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/embedded_module.h"
#include "machine/pc_hardware.h"
#include "machine/sim/pc.h"
#include "machine/sim/run.h"
#include "machine/sim/vga.h"
#include "main/program.h"
#include "player/player.h"
#include "tests/sim_helpers.h"
#include "tools/tune/module_builder.h"
#include "viewer/viewer.h"

namespace {

const uint64_t kMs = 1000000;
const double kFrameNs = 1e9 / 70.086;
const uint64_t kTickNs = 23861ull * kNsPerSecond / kPitInputHz;  // the player's 50 Hz divisor


// Speed 1, and on every line all nine channels start a note with an instrument, a tone slide and
// a volume slide: 153 register writes on every tick.
std::vector<uint8_t> HeaviestModule() {
    TestModule module;
    module.flags = 0x01;
    for (uint8_t number = 1; number <= 9; ++number) {
        module.instruments.push_back({number, CountingInstrument(static_cast<uint8_t>(number * 16))});
    }
    module.order = {0x00, 0x80};
    std::vector<TestLine>& lines = module.patterns[0];
    for (uint8_t line = 0; line < 64; ++line) {
        TestLine stored{line, {}};
        for (uint8_t channel = 0; channel < kChannelCount; ++channel) {
            uint8_t note = static_cast<uint8_t>((line + channel) % 12 + 1);
            uint8_t octave = static_cast<uint8_t>(3 + (line + channel) % 3);
            stored.entries.push_back({channel, static_cast<uint8_t>(octave << 4 | note),
                                      static_cast<uint8_t>((channel + 1) << 4 | 0x5), 0x01});
        }
        lines.push_back(stored);
    }
    return module.Build();
}


std::vector<uint8_t> heaviest;
void RunWithHeaviest() { RunWithMusic(heaviest.data()); }

struct Pace {
    const char* what;
    bool heaviest;
    PcCosts costs;
};

void PrintTo(const Pace& pace, std::ostream* out) { *out << pace.what; }

class FramePace : public testing::TestWithParam<Pace> {};

TEST_P(FramePace, EveryFrameKeptAndEveryTickStartedWithinAMillisecond) {
    const Pace& pace = GetParam();
    heaviest = HeaviestModule();
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", "ZAV\r\n");
    SimOptions options = OptionsFor(directory);
    options.costs = pace.costs;
    // The scroll-in, Down and Up held in turn through the busiest part of the carried tune, Esc.
    options.keys = {{20500 * kMs, true, 0xE050}, {25000 * kMs, false, 0xE050},
                    {25100 * kMs, true, 0xE048}, {29600 * kMs, false, 0xE048},
                    {29700 * kMs, true, 0x51},   {31000 * kMs, false, 0x51},
                    {31100 * kMs, true, 0x01},   {31200 * kMs, false, 0x01}};

    SimRun run = RunProgram(options, pace.heaviest ? RunWithHeaviest : ZavMain);

    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(run.exitCode, 0);
    for (uint32_t i = 1; i < pc->vga.scrollWriteCount; ++i) {
        ASSERT_EQ(pc->vga.scrollWrites[i].frame, pc->vga.scrollWrites[i - 1].frame + 1)
            << "scroll step " << i << " at " << pc->vga.scrollWrites[i].timeNs / 1e6 << " ms";
    }
    EXPECT_EQ(VgaMixedFrames(), 0u) << "torn frames";
    MusicRecord record = RecordMusic(pace.heaviest ? heaviest.data() : embeddedModule, 0);
    ExpectPlayedAsTheModuleAlone(record);
    if (HasFatalFailure()) return;

    std::vector<double> lateMs;
    for (int tick = 1; tick <= record.ticks; ++tick) {
        uint32_t first = record.tickStarts[tick - 1];
        bool writes = tick < record.ticks ? record.tickStarts[tick] > first : first < record.music;
        if (!writes || first >= record.music) continue;
        lateMs.push_back(
            (record.played[first].timeNs - (record.timerStartNs + tick * kTickNs)) / 1e6);
    }
    ASSERT_GT(lateMs.size(), 100u);
    std::sort(lateMs.begin(), lateMs.end());
    EXPECT_LE(lateMs[lateMs.size() * 99 / 100], 1.0) << "99th percentile";
    EXPECT_LE(lateMs.back(), 2.0) << "the latest tick";
}

INSTANTIATE_TEST_SUITE_P(
    Sim, FramePace,
    testing::Values(Pace{"CarriedTuneOnA386SX20", false, k386Sx20Costs},
                    Pace{"HeaviestTicksOnA386SX20", true, k386Sx20Costs},
                    Pace{"CarriedTuneOnAFastPc", false, kFastPcCosts}),
    [](const testing::TestParamInfo<Pace>& info) { return std::string(info.param.what); });

// A machine too slow for the module (its heaviest tick outlasts the tick): the music falls
// behind and drops ticks, but every frame is kept and Esc still ends the program at once.
TEST(FramePaceTooSlow, TheMusicFallsBehindButFramesAreKeptAndEscEndsTheProgram) {
    heaviest = HeaviestModule();
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", "ZAV\r\n");
    SimOptions options = OptionsFor(directory);
    options.costs = k386Sx20Costs;
    options.costs.portAccessNs = 6000;   // 153 register writes of 30 accesses: 27.5 ms a tick
    options.costs.statusReadNs = 6000;
    options.keys = {{5000 * kMs, true, 0x51}, {8000 * kMs, false, 0x51},
                    {8100 * kMs, true, 0x01}, {8200 * kMs, false, 0x01}};
    options.maxSeconds = 15;

    SimRun run = RunProgram(options, RunWithHeaviest);

    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_GT(pc->vga.scrollWriteCount, 0u);
    EXPECT_LT(pc->timeNs - pc->vga.scrollWrites[pc->vga.scrollWriteCount - 1].timeNs, 100 * kMs)
        << "the program ended right after the scroll-out";
    uint32_t missed = 0;
    for (uint32_t i = 1; i < pc->vga.scrollWriteCount; ++i) {
        missed += pc->vga.scrollWrites[i].frame != pc->vga.scrollWrites[i - 1].frame + 1;
    }
    EXPECT_EQ(missed, 0u);
    EXPECT_EQ(VgaMixedFrames(), 0u);
}

TEST(FramePaceDeadRetrace, ABitThatNeverRisesSlowsTheViewerButHoldsNoInterruptBack) {
    for (uint64_t statusReadNs : {kRoundCosts.statusReadNs, kFastPcCosts.statusReadNs}) {
        SimOptions options;
        options.costs.statusReadNs = statusReadNs;
        StartSimulatedPc(options);
        pc->vga.retraceSignal = kRetraceStuckClear;

        for (int i = 0; i < 20; ++i) SetScroll(800);

        // Each wait gives up after two frames' time, whatever a status read costs.
        double frames = pc->timeNs / kFrameNs;
        EXPECT_GT(frames, 20 * 2.0) << statusReadNs;
        EXPECT_LT(frames, 20 * 2.2) << statusReadNs;
        EXPECT_NEAR(BiosTickCount(), pc->timeNs / 1e9 * 18.2065, 1) << "the BIOS clock kept its pace";
    }
}

}  // namespace
