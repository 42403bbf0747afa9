/*
 * Builds what the tests share: per-test scratch folders and files for the simulated DOS, a check
 * that a finished run put back the interrupt vectors, timer rate, sound chip, display and
 * keyboard, and readers of the simulated PC's logs of port and chip writes. RecordMusic ties a run
 * to a reference: it first reads the run's timer and chip writes, then restarts the simulated PC
 * and drives the player tick by tick with no timer interrupt, so the run must be inspected before
 * it is called. ExpectPlayedAsTheModuleAlone compares the two lists, with StopMusicWrites giving
 * the tail that must follow the music.
 */
#include "tests/sim_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "machine/pc_hardware.h"

// The folder is named Suite.Test after the running test, with the slashes of parameterised names
// turned into underscores; it is only valid inside a test, where current_test_info is not null.
// Removing it first means each test starts with an empty folder, even after an earlier run left
// files.
std::string ScratchDirectory() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    std::filesystem::path path = std::filesystem::path(ZAV_BINARY_DIR) / "scratch" / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string();
}

void WriteFile(const std::string& directory, const std::string& name, const std::string& bytes) {
    // Binary mode writes CR LF and every other byte unchanged; an existing file of that name is
    // replaced.
    std::ofstream file(directory + "/" + name, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SimOptions OptionsFor(const std::string& directory) {
    SimOptions options;
    options.directory = directory;
    return options;
}

void ExpectMachineGivenBack(const std::string& what) {
    EXPECT_EQ(GetInterruptVectorDirect(0x08), kBiosTimerHandler) << what;
    EXPECT_EQ(GetInterruptVectorDirect(0x09), kBiosKeyboardHandler) << what;
    EXPECT_EQ(pc->pitDivisor, 65536u) << what << ": the timer at its own rate";
    EXPECT_TRUE(Opl2Silent()) << what;
    // A run that never set the typematic rate has nothing to put back, so the rate is checked only
    // when at least one call was logged, and then only the last call.
    if (pc->typematicCallCount > 0) {
        const TypematicCall& last = pc->typematicCalls[pc->typematicCallCount - 1];
        EXPECT_EQ(last.delayCode, 1) << what;
        EXPECT_EQ(last.rateCode, 12) << what;
        EXPECT_EQ(last.keyboardVector, kBiosKeyboardHandler) << what;
    }
    EXPECT_EQ(VgaCurrentPicture().startAddress, 0) << what;
    EXPECT_EQ(VgaCurrentPicture().presetRowScan, 0) << what;
    EXPECT_EQ(BiosKeysWaiting(), 0) << what << ": no key left for whatever runs next";
}

std::vector<uint8_t> TimerProgramming() {
    std::vector<uint8_t> values;
    for (uint32_t i = 0; i < pc->portWriteCount; ++i) {
        const PortWriteRecord& write = pc->portWrites[i];
        // A command to port 0x43 whose access bits are zero is a counter latch, which only reads
        // the count, so it is dropped; all other commands and every channel 0 byte are kept in
        // their logged order.
        bool latch = write.port == kPitCommandPort && (write.value & kPitAccessBits) == 0;
        if ((write.port == kPitCommandPort || write.port == kPitChannel0Port) && !latch) {
            values.push_back(write.value);
        }
    }
    return values;
}

std::vector<ChipWrite> StopMusicWrites() {
    std::vector<ChipWrite> writes;
    for (int reg = 0x40; reg <= 0xB8; ++reg) {  // levels, releases, keys; the rest left to the zeros
        // For example 0x45 gets 0x3F, 0x85 gets 0x0F, 0x65 and 0xA3 get 0: 121 writes from 0x40 to
        // 0xB8, then 214 zeros from 0x20 to 0xF5, 335 in all.
        uint8_t value = reg < 0x60 ? 0x3F : reg >= 0x80 && reg < 0xA0 ? 0x0F : 0;
        writes.push_back({static_cast<uint8_t>(reg), value});
    }
    for (int reg = 0x20; reg <= 0xF5; ++reg) writes.push_back({static_cast<uint8_t>(reg), 0});
    return writes;
}

MusicRecord RecordMusic(ModuleImage module, int extraTicks) {
    const uint64_t kTickNs = 23861ull * kNsPerSecond / kPitInputHz;  // the player's 50 Hz divisor
    MusicRecord record{};
    std::vector<uint8_t> highBytes;
    // The 50 Hz start is the time of the second byte written to channel 0, the low and high byte
    // of the first divisor; the loop stops once timerStartNs is nonzero.
    for (uint32_t i = 0; i < pc->portWriteCount && record.timerStartNs == 0; ++i) {
        if (pc->portWrites[i].port != kPitChannel0Port) continue;
        highBytes.push_back(pc->portWrites[i].value);
        if (highBytes.size() == 2) record.timerStartNs = pc->portWrites[i].timeNs;
    }
    for (uint32_t i = 0; i < pc->opl.writeCount; ++i) {
        record.played.push_back(
            {pc->opl.writes[i].timeNs, pc->opl.writes[i].reg, pc->opl.writes[i].value});
    }
    // The run's last StopMusicWrites().size() writes are taken as the silencing; a run with fewer
    // writes than that leaves music at 0.
    size_t stop = StopMusicWrites().size();
    record.music = record.played.size() >= stop ? record.played.size() - stop : 0;
    // The music ends where the silencing begins (it takes some milliseconds of the run's end).
    uint64_t endNs = record.music < record.played.size() ? record.played[record.music].timeNs : pc->timeNs;
    // Only whole periods count: an end 2.5 periods after the timer start gives 2 ticks.
    record.ticks = static_cast<int>((endNs - record.timerStartNs) / kTickNs);

    StartSimulatedPc(SimOptions());
    pc->picMask = 1 << kTimerIrq;  // no timer interrupt: the ticks are the calls below
    InstallTimer();
    SetupModule(module);
    // tickStarts[k] is the number of writes made before tick k+1, so that tick's writes are
    // expected[tickStarts[k]] up to the next start.
    for (int tick = 1; tick <= record.ticks + extraTicks; ++tick) {
        record.tickStarts.push_back(pc->opl.writeCount);
        TickPlayer();
    }
    for (uint32_t i = 0; i < pc->opl.writeCount; ++i) {
        record.expected.push_back({0, pc->opl.writes[i].reg, pc->opl.writes[i].value});
    }
    return record;
}

void ExpectPlayedAsTheModuleAlone(const MusicRecord& record) {
    ASSERT_NE(record.timerStartNs, 0u) << "the timer never ran at 50 Hz";
    ASSERT_GT(record.music, 0u);
    ASSERT_LE(record.music, record.expected.size());
    std::vector<ChipWrite> stop = StopMusicWrites();
    // Writes before index music must match the player's own in order; each later write i must
    // match StopMusicWrites entry i - music.
    for (size_t i = 0; i < record.played.size(); ++i) {
        bool silence = i >= record.music;
        uint8_t reg = silence ? stop[i - record.music].reg : record.expected[i].reg;
        uint8_t value = silence ? stop[i - record.music].value : record.expected[i].value;
        ASSERT_EQ(record.played[i].reg, reg) << "write " << i;
        ASSERT_EQ(record.played[i].value, value) << "write " << i;
    }
    // The music's end must fall on a tick boundary: either it took every expected write, or music
    // equals the starting count of some tick.
    EXPECT_TRUE(record.music == record.expected.size() ||
                std::find(record.tickStarts.begin(), record.tickStarts.end(), record.music) !=
                    record.tickStarts.end())
        << "the music ended between two ticks, not inside one";
}
