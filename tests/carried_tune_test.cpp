// The tune the program carries: its source compiles to a module the checker accepts, with the
// form the program expects, the build embeds exactly the module it built, and one pass of the
// player over it keys every channel and loops back to position 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/embedded_module.h"
#include "machine/sim/pc.h"
#include "player/internals.h"
#include "tools/tune/module_check.h"
#include "tools/tune/tune_source.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> CarriedTune() {
    std::vector<uint8_t> source = ReadBytes(ZAV_SOURCE_DIR "/assets/zav.tune");
    TuneResult result = CompileTune(std::string(source.begin(), source.end()));
    EXPECT_TRUE(result.ok) << "zav.tune:" << result.line << ": " << result.message;
    return result.module;
}

TEST(CarriedTune, PassesTheCheckerWithItsFlagsAndOrderList) {
    std::vector<uint8_t> module = CarriedTune();
    ModuleReport report = CheckModule(module.data(), module.size());
    ASSERT_TRUE(report.ok) << CheckFailureText(report);
    EXPECT_EQ(report.flags, 0x84) << "description, 50 ticks a second, speed 4";
    EXPECT_EQ(report.order, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0x80 | 4}));
    EXPECT_NE(report.description.find("the ZAV team"), std::string::npos);
    EXPECT_GE(report.instruments.size(), 8u);
}

TEST(CarriedTune, TheProgramCarriesTheModuleTheBuildMade) {
    std::vector<uint8_t> built = ReadBytes(ZAV_BINARY_DIR "/ZAV.RAD");
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(std::equal(built.begin(), built.end(), embeddedModule));
}

TEST(CarriedTune, OnePassKeysEveryChannelAndLoopsBackToPosition4) {
    std::vector<uint8_t> module = CarriedTune();
    ASSERT_FALSE(module.empty());
    SimOptions options;
    options.maxSeconds = 1000;
    StartSimulatedPc(options);
    pc->picMask = 1 << kTimerIrq;  // no timer interrupt reaches the player: the test ticks it
    InstallTimer();
    ASSERT_EQ(SetupModule(module.data()), kSetupPlaying);

    const int kPass = 256 * 8;  // eight patterns of 64 lines at 4 ticks
    bool keyedInIntro[kChannelCount] = {};
    bool keyedInLoop[kChannelCount] = {};
    for (int tick = 1; tick <= kPass + 4 * 256; ++tick) {
        TickPlayer();
        for (int c = 0; c < kChannelCount; ++c) {
            bool on = (pc->opl.registers[0xB0 + c] & 0x20) != 0;
            if (tick <= 1024) {
                keyedInIntro[c] = keyedInIntro[c] || on;
            } else if (tick <= kPass) {
                keyedInLoop[c] = keyedInLoop[c] || on;
            }
        }
        // Line 0 of each position is read on tick 1 + 256p (the intro's speed changes cancel
        // out), then positions 4 to 7 again from tick 2049.
        if ((tick - 1) % 256 == 0) {
            int pass = (tick - 1) / 256;
            int expected = pass < 8 ? pass : 4 + (pass - 8);
            EXPECT_EQ(player.orderPosition, expected) << "tick " << tick;
            EXPECT_EQ(player.line, 1) << "tick " << tick;
            EXPECT_EQ(player.speed, 4) << "tick " << tick;
        }
    }
    for (int c = 0; c < kChannelCount; ++c) {
        EXPECT_TRUE(keyedInLoop[c]) << "channel " << c << " silent in the loop";
    }
    int introChannels = 0;
    for (bool on : keyedInIntro) introChannels += on;
    EXPECT_EQ(introChannels, 9) << "the intro builds up to all nine channels";
}

}  // namespace
