// The soak: an hour of browsing on the simulated PC, with a 386SX-20's costs and the carried tune,
// under storms of keys (every key but Esc and Enter, tapped and held, many at once, with calm
// between), then Esc. Over the hour nothing drifts or leaks: the BIOS clock keeps the count of an
// untouched 18.2 Hz clock, the music plays 50 ticks a second, every frame is kept, and the
// machine is given back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <vector>

#include "assets/embedded_module.h"
#include "machine/pc_hardware.h"
#include "machine/sim/pc.h"
#include "machine/sim/run.h"
#include "tests/sim_helpers.h"

namespace {

const uint64_t kMs = 1000000;
const uint64_t kHourNs = 3600 * kNsPerSecond;

// Every key of a 101-key keyboard that does not end the viewer: the main block, the function
// keys and the keypad (0x02-0x58 but for Enter), and the keys of the cursor block and the right
// Ctrl, Alt and keypad / (0xE0nn; not the keypad's Enter, E0 1C).
std::vector<uint16_t> StormKeys() {
    std::vector<uint16_t> keys;
    for (uint16_t code = 0x02; code <= 0x58; ++code) {
        if (code != kScanEnter) keys.push_back(code);
    }
    for (uint16_t code : {0x1D, 0x35, 0x38, 0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51,
                          0x52, 0x53}) {
        keys.push_back(static_cast<uint16_t>(kScanPrefix << 8 | code));
    }
    return keys;
}

const uint16_t kMovingKeys[] = {0x48, 0x50, 0x49, 0x51, 0xE048, 0xE050, 0xE049, 0xE051};

// Storms of 0.5 to 20 s, a key every 1 to 400 ms, six in ten tapped (1 to 40 ms) and the others
// held (0.3 to 6 s), with 0.5 to 15 s of calm after each; from a fixed seed, so every run is the
// same run.
std::vector<KeyEvent> KeyStorms(uint64_t untilNs) {
    std::mt19937_64 random(0x5EEDu);
    auto between = [&](uint64_t low, uint64_t high) {
        return std::uniform_int_distribution<uint64_t>(low, high)(random);
    };
    std::vector<uint16_t> keys = StormKeys();
    std::vector<KeyEvent> events;
    uint64_t time = 500 * kMs;  // from the scroll-in on
    while (time < untilNs) {
        uint64_t stormEnd = time + between(500, 20000) * kMs;
        while (time < stormEnd && time < untilNs) {
            // Half of them keys that move the text, so that the storms travel through it.
            uint16_t key = between(0, 1) ? keys[between(0, keys.size() - 1)]
                                          : kMovingKeys[between(0, std::size(kMovingKeys) - 1)];
            bool tap = between(0, 9) < 6;
            uint64_t held = tap ? between(1, 40) * kMs : between(300, 6000) * kMs;
            events.push_back({time, true, key});
            events.push_back({std::min(time + held, untilNs), false, key});
            time += between(1, 400) * kMs;
        }
        time += between(500, 15000) * kMs;
    }
    return events;
}

TEST(Soak, AnHourOfKeyStormsKeepsEveryClockAndFrameAndGivesTheMachineBack) {
    std::string directory = ScratchDirectory();
    std::filesystem::copy_file(ZAV_SOURCE_DIR "/examples/zav.nfo", directory + "/zav.nfo");
    SimOptions options = OptionsFor(directory);
    options.costs = k386Sx20Costs;
    options.maxSeconds = 3700;
    options.keys = KeyStorms(kHourNs);
    options.keys.push_back({kHourNs, true, kScanEsc});
    options.keys.push_back({kHourNs + kMs, false, kScanEsc});

    SimRun run = RunProgram(options);

    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(run.exitCode, 0);
    uint64_t endNs = pc->timeNs;
    EXPECT_LT(endNs, kHourNs + 6 * kNsPerSecond) << "Esc ended it, after the scroll-out";
    ExpectMachineGivenBack("after an hour");

    // The count trails an untouched clock by less than two ticks: the one the timer's return to
    // the BIOS rate starts anew at the end, and the fraction of the one under way.
    double untouchedTicks = endNs / 1e9 * kPitInputHz / 65536.0;
    EXPECT_LE(BiosTickCount(), untouchedTicks) << "the BIOS clock";
    EXPECT_GT(BiosTickCount(), untouchedTicks - 2) << "the BIOS clock";

    // The storms moved the text (seen in the first minutes, which the records hold).
    uint32_t lowest = 2400, highest = 0;
    for (uint32_t i = 141; i < pc->vga.scrollWriteCount; ++i) {
        const VgaScrollWrite& write = pc->vga.scrollWrites[i];
        uint32_t position = VgaScrollPosition(write.startAddress, write.presetRowScan);
        lowest = std::min(lowest, position);
        highest = std::max(highest, position);
    }
    EXPECT_GT(highest, lowest + 16 * 10) << "more than ten rows";
    EXPECT_GT(pc->vga.scrollSteps, 3600u * 70);
    EXPECT_EQ(pc->vga.scrollStepsLate, 0u) << "scroll steps not in the frame after the last";
    EXPECT_EQ(pc->vga.mixedFrames, 0u) << "frames showing a position never set";

    std::printf("soak: %.3f s, %u key events, positions %u to %u in the first minutes, BIOS "
                "ticks %u (an untouched clock: %.2f), %llu scroll steps, %llu late, %llu mixed "
                "frames\n",
                endNs / 1e9, static_cast<unsigned>(options.keys.size()), lowest, highest,
                BiosTickCount(),
                untouchedTicks, static_cast<unsigned long long>(pc->vga.scrollSteps),
                static_cast<unsigned long long>(pc->vga.scrollStepsLate),
                static_cast<unsigned long long>(pc->vga.mixedFrames));

    // The music: the player's own writes for as many ticks as 50 Hz gives until the music ends,
    // within one: all of the ticks but the last, and not past the one after it.
    MusicRecord record = RecordMusic(embeddedModule, 1);
    ExpectPlayedAsTheModuleAlone(record);
    ASSERT_GE(record.ticks, 2);
    EXPECT_GE(record.music, record.tickStarts[record.ticks - 1]) << "ticks lost";
    // Ticks that write nothing cannot be told apart at the end: the count played lies between
    // the first and the last tick whose writes end where the music did.
    int least = 0;
    while (least <= record.ticks && record.tickStarts[least] < record.music) ++least;
    int most = least;
    while (most < record.ticks && record.tickStarts[most + 1] <= record.music) ++most;
    std::printf("soak: %d ticks of 50 Hz from the timer's switch to the end, %d to %d played "
                "(%zu register writes)\n", record.ticks, least, most, record.music);
}

}  // namespace
