// The tune the program carries, whatever it is: the build embeds exactly the module it built and
// checked, and that module has what the program needs of a tune: flags it plays as intended, an
// order list that comes back round to music, and no tick heavier than the smooth scroll allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/embedded_module.h"
#include "machine/sim/pc.h"
#include "player/internals.h"
#include "tools/tune/module_check.h"
#include "tools/tune/read_file.h"

namespace {

// A tick takes about 61 µs plus 65 µs per register write on a 386SX-20 (DOSBox at 3000 cycles,
// tools/measure/zav_tick_time.py), and a tick of up to 9 ms cannot make the viewer drop a frame.
const int kMaxWritesPerTick = (9000 - 61) / 65;
// Ten minutes at 50 ticks a second: the tune must have come back round by then.
const int kTickLimit = 50 * 600;

std::vector<uint8_t> CarriedModule() {
    std::vector<uint8_t> module;
    EXPECT_TRUE(ReadFile(ZAV_BINARY_DIR "/ZAV.RAD", &module));
    return module;
}

TEST(CarriedTune, TheProgramCarriesTheModuleTheBuildMade) {
    std::vector<uint8_t> built = CarriedModule();
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(std::equal(built.begin(), built.end(), embeddedModule));
}

TEST(CarriedTune, PassesTheCheckerAndAsksFor50TicksASecondAndAMovingSpeed) {
    std::vector<uint8_t> module = CarriedModule();
    ModuleReport report = CheckModule(module.data(), module.size());
    ASSERT_TRUE(report.ok) << CheckFailureText(report);
    // The timer service runs the timer at its fast rate for 50 ticks a second; the frame budget
    // below and the music capture of the end-to-end tests were measured so.
    EXPECT_FALSE(report.flags & kFlagSlowTempo) << "18.2 ticks a second";
    // Speed 0 would hold every line for 256 ticks, five seconds.
    uint8_t speed = report.flags & kFlagSpeedBits;
    EXPECT_GE(speed, 1);
}

// Plays the module on the simulated PC, IRQ 0 masked so that only the test ticks the player,
// until its order list has come back round and been played round once more.
TEST(CarriedTune, ComesBackRoundToMusicAndNoTickIsTooHeavy) {
    std::vector<uint8_t> module = CarriedModule();
    ASSERT_FALSE(module.empty());
    SimOptions options;
    options.maxSeconds = 100000;
    StartSimulatedPc(options);
    pc->picMask = 1 << kTimerIrq;
    InstallTimer();
    ASSERT_EQ(SetupModule(module.data()), kSetupPlaying);

    int returns = 0;           // times the order position went back to an earlier one
    int keyOnsAfterReturn = 0;
    int heaviestWrites = 0;
    int heaviestTick = 0;
    int tick = 1;
    for (; tick <= kTickLimit && returns < 2; ++tick) {
        uint16_t position = player.orderPosition;
        uint32_t before = pc->opl.writeCount;
        TickPlayer();
        int writes = static_cast<int>(pc->opl.writeCount - before);
        if (writes > heaviestWrites) {
            heaviestWrites = writes;
            heaviestTick = tick;
        }
        if (player.orderPosition < position) ++returns;
        for (uint32_t i = before; i < pc->opl.writeCount && returns > 0; ++i) {
            const Opl2Write& write = pc->opl.writes[i];
            bool keyBlock = write.reg >= OplKeyBlock(0) && write.reg < OplKeyBlock(kChannelCount);
            if (keyBlock && (write.value & kOplKeyOn)) ++keyOnsAfterReturn;
        }
    }
    EXPECT_EQ(returns, 2) << "the order list did not come round twice in " << kTickLimit << " ticks";
    EXPECT_GT(keyOnsAfterReturn, 0) << "silence once the tune has come back round";
    EXPECT_LE(heaviestWrites, kMaxWritesPerTick) << "tick " << heaviestTick;
}

}  // namespace
