// The music player's core on the simulated PC: chip primitives, note events, slides, module
// set-up and stop, and the sequencer, against the worked examples of its design.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "machine/sim/pc.h"
#include "player/internals.h"
#include "tests/sim_helpers.h"
#include "tools/tune/module_builder.h"

namespace {

// One register write as recorded by the simulated OPL2. Equality compares only register and value,
// so expected lists ignore when each write happened.
struct RegWrite {
    uint8_t reg;
    uint8_t value;
    bool operator==(const RegWrite& other) const { return reg == other.reg && value == other.value; }
};

// Prints a write as two hex bytes, "B3<-2A", so a gtest failure shows readable vector contents.
std::ostream& operator<<(std::ostream& out, const RegWrite& w) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X<-%02X", w.reg, w.value);
    return out << text;
}

// Copies the chip writes recorded from index mark up to the current count. Tests take a mark just
// before the step under test, so set-up writes are left out; mark 0 gives every write since the
// machine started.
std::vector<RegWrite> WritesSince(uint32_t mark) {
    std::vector<RegWrite> writes;
    for (uint32_t i = mark; i < pc->opl.writeCount; ++i) {
        writes.push_back(RegWrite{pc->opl.writes[i].reg, pc->opl.writes[i].value});
    }
    return writes;
}

// A fresh machine with the timer service installed as the program installs it, but with IRQ 0
// masked at the interrupt controller: no timer interrupt reaches the player, so the tests call
// TickPlayer themselves.
void StartPlayerMachine(bool installTimer = true, uint64_t portAccessNs = kRoundCosts.portAccessNs) {
    // Table cases share one process: each ends, on its own machine, what the case before it
    // installed, and starts from the program's initial state.
    if (timerHooked) PlayerExitHandler();
    SimOptions options;
    options.maxSeconds = 1000;
    options.costs.portAccessNs = portAccessNs;
    StartSimulatedPc(options);
    pc->picMask = 1 << kTimerIrq;
    std::memset(channels, 0, sizeof channels);
    std::memset(static_cast<void*>(&player), 0, sizeof player);
    // Only the set-up case that expects result 1 skips this; that case also expects no chip writes
    // and no module base.
    if (installTimer) InstallTimer();
    DisableInterrupts();
}

// Kept at namespace scope because SetupModule keeps player.moduleBase pointing into these bytes,
// and later ticks read the module through it. A local buffer would be gone before the ticks run;
// each PlayModule replaces it.
std::vector<uint8_t> moduleBytes;

void PlayModule(const TestModule& module) {
    moduleBytes = module.Build();
    // ASSERT_EQ inside a void helper ends only this helper on failure; the calling test goes on
    // with whatever state SetupModule left.
    ASSERT_EQ(SetupModule(moduleBytes.data()), kSetupPlaying);
}

// ---- OPL2 output and channel primitives ---------------------------------------------------------

TEST(OplWrite, WritesIndexThenValueWithTheChipsDelays) {
    StartPlayerMachine();
    uint64_t start = pc->timeNs;
    OplWrite(0xB3, 0x2A);

    ASSERT_EQ(pc->portWriteCount, 2u);
    EXPECT_EQ(pc->portWrites[0].port, 0x388);
    EXPECT_EQ(pc->portWrites[0].value, 0xB3);
    EXPECT_EQ(pc->portWrites[1].port, 0x389);
    EXPECT_EQ(pc->portWrites[1].value, 0x2A);
    // Six reads between the halves, 22 after: 30 accesses of 1 µs.
    EXPECT_EQ(pc->portWrites[1].timeNs - pc->portWrites[0].timeNs, 7 * kRoundCosts.portAccessNs);
    // Two writes, 6 reads and 22 reads make the 30 accesses of the whole call.
    EXPECT_EQ(pc->timeNs - start, 30 * kRoundCosts.portAccessNs);
    EXPECT_EQ(pc->opl.registers[0xB3], 0x2A);
    StopMusic();
    // StopMusic's long run of writes is checked too: none of them may count as an early access.
    EXPECT_EQ(pc->opl.earlyAccesses, 0u);
}

TEST(SetPitch, SplitsThePitchIntoBlockAndFNumberAndSpillsAboveBlock7) {
    struct Case {
        uint16_t pitch;
        uint8_t oldKeyBlock;
        uint8_t keyBlock;
        uint8_t freqLow;
        uint16_t readBack;  // GetPitch afterwards: the block field keeps the quotient's low 3 bits
    } cases[] = {
        {1397, 0x31, 0x31, 0x6B, 1397}, {1719, 0x20, 0x32, 0xAD, 1719}, {1720, 0x20, 0x35, 0x56, 1720},
        {2751, 0x20, 0x3E, 0xAD, 2751}, {2752, 0x00, 0x21, 0x56, 0},    {65535, 0x20, 0xFA, 0x05, 2239},
        {1720, 0xC0, 0xD5, 0x56, 1720},  // bits 6-7 carried over, the key left off
    };
    // Traced from the cases: a pitch is a block times 344 plus an offset added to F-number 342. So
    // 1397 = 4 × 344 + 21 gives block 4 and F-number 363 (0x16B), written as 0x31 (key bit, block
    // 4, F-number bit 8) and 0x6B. 1720 = 5 × 344 exactly starts block 5 at F-number 342 (0x156).
    for (const Case& c : cases) {
        StartPlayerMachine();
        // Bits 5–7 of the old shadow survive, and the new block and F-number bits are ORed over
        // them, so 0xC0 with 1720's 0x15 gives 0xD5.
        channels[4].keyBlock = c.oldKeyBlock;
        // Above block 7 the whole quotient is shifted in. 65535 = 190 × 344 + 175 puts 190 << 2 =
        // 0x2F8 into the byte as 0xF8, which with F-number 517 (0x205) gives 0xFA. 2752 = 8 × 344
        // sets only bit 5, giving 0x21 even from a keyed-off 0x00.
        SetPitch(4, c.pitch);
        // The key/block register B4 is written before the frequency low byte A4.
        EXPECT_EQ(WritesSince(0), (std::vector<RegWrite>{{0xB4, c.keyBlock}, {0xA4, c.freqLow}})) << c.pitch;
        EXPECT_EQ(GetPitch(4), c.readBack) << c.pitch;
    }
    channels[5] = ChannelState{};
    // Block 0 and F-number 0 give 0 − 342, which wraps to 65194 in 16 bits.
    EXPECT_EQ(GetPitch(5), 65194) << "all-zero shadows are -342";
}

TEST(SetVolume, ClampsAt63AndKeepsTheKeyScaleBits) {
    struct Case {
        uint8_t carrierLevel;
        uint8_t volume;
        uint8_t written;
    } cases[] = {{0x00, 63, 0x00}, {0x00, 64, 0x00}, {0x00, 255, 0x00}, {0x3F, 0, 0x3F}, {0x80, 20, 0xAB}};
    // The level field is 63 minus the volume, with the volume clamped to 63, so 20 gives 43
    // (0x2B). Bits 6–7 of the old shadow are kept, so 0x80 becomes 0xAB.
    for (const Case& c : cases) {
        StartPlayerMachine();
        channels[8].carrierLevel = c.carrierLevel;
        SetVolume(8, c.volume);
        // Register 0x55 is where channel 8's carrier level goes, in a single write that the shadow
        // must then match.
        EXPECT_EQ(WritesSince(0), (std::vector<RegWrite>{{0x55, c.written}})) << int(c.volume);
        EXPECT_EQ(channels[8].carrierLevel, c.written);
    }
}

// ---- Note events and effect commands ------------------------------------------------------------

TEST(NoteEvent, PlaysANoteWithInstrumentInTheWorkedOrderThenSetsTheVolume) {
    StartPlayerMachine();
    TestModule module;
    module.instruments = {{18, CountingInstrument(0xA0)}};
    PlayModule(module);
    // A keyed-on shadow, so the first write is 0x3A with bit 5 cleared: 0x1A.
    channels[2].keyBlock = 0x3A;
    uint32_t mark = pc->opl.writeCount;

    // Instrument 18 comes from the note byte's top bit (16) plus the high nibble 2 of 0x2C. The
    // low nibble C is the set-volume effect, which runs after the key-on.
    EXPECT_EQ(NoteEvent(2, 0xC5, 0x2C, 20), kNoBreak);

    // The volume write keeps bits 6–7 of the instrument's carrier level byte 0xA2 (0x80) and adds
    // level 63 − 20 = 43, giving 0xAB.
    EXPECT_EQ(WritesSince(mark), (std::vector<RegWrite>{
                                     {0xB2, 0x1A},                              // key off
                                     {0x22, 0xA1}, {0x25, 0xA0}, {0x42, 0xA3}, {0x45, 0xA2},
                                     {0x62, 0xA5}, {0x65, 0xA4}, {0x82, 0xA7}, {0x85, 0xA6},
                                     {0xE2, 0xAA}, {0xE5, 0xA9}, {0xC2, 0xA8},  // instrument 18
                                     {0xA2, 0xCA}, {0xB2, 0x31},                // F, octave 4, key on
                                     {0x45, 0xAB},                              // volume 20
                                 }));
}

TEST(NoteEvent, HandlesEntriesWithoutANormalNote) {
    struct Case {
        const char* what;
        uint8_t channel, noteByte, instrumentEffect, parameter;
        size_t writes;  // on channel 1, instrument 1 defined: key off 1, instrument 11, key on 2
        uint8_t keyBlock;
        int8_t volumeSlide;
        uint8_t toneSlideActive;
        uint16_t toneSlideTarget;
        uint8_t toneSlideSpeed;
    } cases[] = {
        {"no note: only the effect, instrument bits ignored", 1, 0x00, 0x1A, 10, 0, 0x2D, 10, 0, 0, 7},
        {"key off loads the instrument and runs the effect", 1, 0x4F, 0x15, 30, 12, 0x0D, 30, 1, 0, 7},
        {"note 13 keys nothing on", 1, 0x4D, 0x10, 0, 12, 0x0D, 0, 0, 0, 7},
        {"absent instrument is skipped", 1, 0x41, 0x20, 0, 3, 0x31, 0, 0, 0, 7},
        {"tone slide with a note sets the target only", 1, 0x43, 0x13, 0, 0, 0x2D, 0, 1, 1442, 7},
        {"tone slide with key off does nothing", 1, 0x4F, 0x13, 9, 0, 0x2D, 0, 0, 0, 7},
        {"channel above 8 is ignored", 9, 0x41, 0x1F, 3, 0, 0x2D, 0, 0, 0, 7},
    };
    for (const Case& c : cases) {
        StartPlayerMachine();
        TestModule module;
        module.instruments = {{1, CountingInstrument(0x10)}};
        PlayModule(module);
        // A keyed-on shadow and tone slide speed 7 let each case show whether the key bit was
        // cleared and whether the speed was changed.
        channels[1].keyBlock = 0x2D;
        channels[1].toneSlideSpeed = 7;
        uint32_t mark = pc->opl.writeCount;

        // In the note byte, low nibble 15 is key off and 13 keys nothing on, while a note byte of
        // 0 plays no note and ignores its instrument nibble. Channel 9 touches nothing.
        EXPECT_EQ(NoteEvent(c.channel, c.noteByte, c.instrumentEffect, c.parameter), kNoBreak) << c.what;
        EXPECT_EQ(WritesSince(mark).size(), c.writes) << c.what;
        EXPECT_EQ(channels[1].keyBlock, c.keyBlock) << c.what;
        EXPECT_EQ(channels[1].volumeSlide, c.volumeSlide) << c.what;
        EXPECT_EQ(channels[1].toneSlideActive, c.toneSlideActive) << c.what;
        EXPECT_EQ(channels[1].toneSlideTarget, c.toneSlideTarget) << c.what;
        EXPECT_EQ(channels[1].toneSlideSpeed, c.toneSlideSpeed) << c.what;
        // Speed 4 comes from the default module; no case here may change it.
        EXPECT_EQ(player.speed, 4) << c.what;
    }
}

TEST(NoteEvent, TurnsEffectParametersIntoSlidesSpeedAndBreaks) {
    struct Case {
        uint8_t effect, parameter;
        int8_t pitchSlide, volumeSlide;
        uint8_t speed, result;
    } cases[] = {
        {0x1, 5, 5, 0, 4, kNoBreak},     {0x1, 200, -56, 0, 4, kNoBreak}, {0x2, 5, -5, 0, 4, kNoBreak},
        {0x2, 129, 127, 0, 4, kNoBreak}, {0xA, 20, 0, 20, 4, kNoBreak},   {0xA, 55, 0, -5, 4, kNoBreak},
        {0xA, 50, 0, 0, 4, kNoBreak},    {0xA, 178, 0, -128, 4, kNoBreak}, {0xA, 179, 0, 127, 4, kNoBreak},
        {0xD, 63, 0, 0, 4, 63},          {0xD, 64, 0, 0, 4, kNoBreak},     {0xF, 0, 0, 0, 0, kNoBreak},
        {0x4, 9, 0, 0, 4, kNoBreak},
    };
    // Parameters act as signed bytes. Effect 1 with 200 slides by 200 − 256 = −56, and effect 2
    // negates, so 129 gives −129, which wraps to 127. Effect A below 50 slides by the parameter
    // and from 50 by 50 − parameter: 55 gives −5, 178 gives −128, and 179 wraps to 127.
    for (const Case& c : cases) {
        StartPlayerMachine();
        PlayModule(TestModule());
        // Effect D returns the line to break to, at most 63; 64 gives no break. F sets the speed
        // even to 0, and effect 4 changes none of the values checked here.
        EXPECT_EQ(NoteEvent(6, 0, c.effect, c.parameter), c.result) << int(c.effect) << "/" << int(c.parameter);
        EXPECT_EQ(channels[6].pitchSlide, c.pitchSlide) << int(c.effect) << "/" << int(c.parameter);
        EXPECT_EQ(channels[6].volumeSlide, c.volumeSlide) << int(c.effect) << "/" << int(c.parameter);
        EXPECT_EQ(player.speed, c.speed) << int(c.effect) << "/" << int(c.parameter);
    }
}

// ---- Per-tick effects ---------------------------------------------------------------------------------

struct TickWrites {
    std::vector<RegWrite> writes;
    uint8_t toneSlideActive;
};

// Runs TickEffects alone, without reading pattern lines. For each tick it records that tick's
// writes and channel 0's tone slide flag after the tick.
std::vector<TickWrites> RunEffects(int ticks) {
    std::vector<TickWrites> out;
    for (int t = 0; t < ticks; ++t) {
        uint32_t mark = pc->opl.writeCount;
        TickEffects();
        out.push_back(TickWrites{WritesSince(mark), channels[0].toneSlideActive});
    }
    return out;
}

void Expect(const std::vector<TickWrites>& got, const std::vector<TickWrites>& want, const char* what) {
    // An assertion rather than an expectation, so the loop below indexes only ticks that exist in
    // both lists.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(got[t].writes, want[t].writes) << what << ", tick " << t + 1;
        EXPECT_EQ(got[t].toneSlideActive, want[t].toneSlideActive) << what << ", tick " << t + 1;
    }
}

// Sets channel 0's shadows directly on a fresh machine, so a slide can start from any pitch
// without playing a note.
void StartToneSlide(uint8_t keyBlock, uint8_t freqLow, uint16_t target, uint8_t speed) {
    StartPlayerMachine();
    channels[0].keyBlock = keyBlock;
    channels[0].freqLow = freqLow;
    channels[0].toneSlideTarget = target;
    channels[0].toneSlideSpeed = speed;
    channels[0].toneSlideActive = 1;
}

TEST(TickEffects, ToneSlideStepsTowardTheTargetAndStopsThere) {
    std::vector<TickWrites> up = {
        {{{0xB0, 0x31}, {0xA0, 0x75}}, 1}, {{{0xB0, 0x31}, {0xA0, 0x7F}}, 1}, {{{0xB0, 0x31}, {0xA0, 0x89}}, 1},
        {{{0xB0, 0x31}, {0xA0, 0x93}}, 1}, {{{0xB0, 0x31}, {0xA0, 0x98}}, 0}, {{}, 0},
    };
    // 1397 climbs by 10 a tick, freqLow 0x6B, 0x75, and so on up to 0x93 (1437). The fifth step
    // would pass 1442, so it lands on 0x98 and clears the flag, and the sixth tick writes nothing.
    StartToneSlide(0x31, 0x6B, 1442, 10);
    Expect(RunEffects(6), up, "1397 up to 1442 at speed 10");
    // As a signed byte 246 is −10, yet the slide still goes up by 10: the size comes from 256 −
    // 246, the direction from the target.
    StartToneSlide(0x31, 0x6B, 1442, 246);
    Expect(RunEffects(6), up, "speed 246 steps by 10 the same way");

    StartToneSlide(0x31, 0x98, 1397, 20);
    Expect(RunEffects(3),
           {{{{0xB0, 0x31}, {0xA0, 0x84}}, 1}, {{{0xB0, 0x31}, {0xA0, 0x70}}, 1}, {{{0xB0, 0x31}, {0xA0, 0x6B}}, 0}},
           "1442 down to 1397 at speed 20");

    // With speed 0 the unchanged pitch is still written on every tick.
    StartToneSlide(0x31, 0x6B, 1442, 0);
    Expect(RunEffects(2), {{{{0xB0, 0x31}, {0xA0, 0x6B}}, 1}, {{{0xB0, 0x31}, {0xA0, 0x6B}}, 1}},
           "speed 0 never moves");
    StartToneSlide(0x31, 0x6B, 1397, 5);
    Expect(RunEffects(1), {{{{0xB0, 0x31}, {0xA0, 0x6B}}, 0}}, "already at the target");
    // Block 0 with F-number 0x1B0 = 432 is pitch 432 − 342 = 90. Stepping 99 would go below 21, so
    // the slide stops at 21, F-number 363 (0x6B).
    StartToneSlide(0x01, 0xB0, 21, 99);  // 90 (octave 0, note 4) toward 21
    Expect(RunEffects(1), {{{{0xB0, 0x01}, {0xA0, 0x6B}}, 0}}, "a step past the target near 0");
}

TEST(TickEffects, VolumeSlideReadsTheLevelBackAndClamps) {
    struct Case {
        uint8_t carrierLevel;
        int8_t slide;
        std::vector<uint8_t> written;
    } cases[] = {
        {0x43, 20, {0x57, 0x6B, 0x7F, 0x7F}},
        {0x43, -5, {0x40, 0x40, 0x40}},
        {0x3F, -128, {0x00}},
    };
    // The level field moves by the slide, clamps to 0–63 and keeps bits 6–7, with a write on every
    // tick even when clamped. 0x43 holds level 3, so +20 writes 23, 43, 63, 63 as 0x57, 0x6B,
    // 0x7F, 0x7F, while −5 and −128 stop at 0.
    for (const Case& c : cases) {
        StartPlayerMachine();
        channels[0].carrierLevel = c.carrierLevel;
        channels[0].volumeSlide = c.slide;
        std::vector<TickWrites> want;
        // Register 0x43 is where channel 0's carrier level goes.
        for (uint8_t value : c.written) want.push_back(TickWrites{{{0x43, value}}, 0});
        Expect(RunEffects(static_cast<int>(c.written.size())), want, "volume slide");
    }
}

TEST(TickEffects, PitchSlideRunsOnAcrossBlocksAndFromZeroShadows) {
    StartPlayerMachine();
    channels[0].keyBlock = 0x32;
    channels[0].freqLow = 0xAD;
    channels[0].pitchSlide = 1;
    channels[3].pitchSlide = 5;  // never played: starts from 65194
    // 1719 + 1 = 1720 crosses into block 5 (0x35, 0x56). Channel 3 goes 65194 + 5 = 65199 = 189 ×
    // 344 + 183, so F-number 525 (0x20D); 189 << 2 = 0x2F4 gives 0xF4, and with bits 8–9 of the
    // F-number that is 0xF6. Channels without a slide write nothing.
    TickEffects();
    EXPECT_EQ(WritesSince(0), (std::vector<RegWrite>{{0xB0, 0x35}, {0xA0, 0x56}, {0xB3, 0xF6}, {0xA3, 0x0D}}));
}

// ---- Module set-up and stop -----------------------------------------------------------------------

std::vector<RegWrite> StopWrites() {
    // Builds the expected sequence from the player's own list of stop writes, so the tests compare
    // against StopMusicWrites instead of a copy of it.
    std::vector<RegWrite> writes;
    for (const ChipWrite& write : StopMusicWrites()) writes.push_back(RegWrite{write.reg, write.value});
    return writes;
}

TEST(StopMusic, LetsEveryNoteReleaseToRestBeforeTheZeros) {
    struct Case {
        const char* what;
        uint64_t portAccessNs;
        bool byAnotherSetup;
    } cases[] = {
        {"on the ISA bus", kRoundCosts.portAccessNs, false},
        {"on a fast machine, where the zeros would come within the release", 100, false},
        {"by a second set-up, on a fast machine", 100, true},
    };
    for (const Case& c : cases) {
        StartPlayerMachine(true, c.portAccessNs);
        TestModule module;
        module.instruments = {{1, CountingInstrument(0x11)}};  // attack and release rates 1
        module.patterns[0] = {{0, {}}};
        for (uint8_t channel = 0; channel < kChannelCount; ++channel) {
            module.patterns[0][0].entries.push_back({channel, 0x41, 0x10, 0});
        }
        PlayModule(module);
        TickPlayer();
        ASSERT_FALSE(Opl2Silent()) << c.what << ": nine notes sound";
        uint32_t mark = pc->opl.writeCount;

        // A second set-up must silence the sounding notes exactly as StopMusic does, then add its
        // three writes.
        if (c.byAnotherSetup) {
            ASSERT_EQ(SetupModule(moduleBytes.data()), kSetupPlaying);
        } else {
            StopMusic();
        }

        std::vector<RegWrite> writes = StopWrites();
        if (c.byAnotherSetup) writes.insert(writes.end(), {{0x01, 0x20}, {0x08, 0x00}, {0xBD, 0x00}});
        EXPECT_EQ(WritesSince(mark), writes) << c.what;
        EXPECT_TRUE(Opl2Silent()) << c.what << ": every envelope at rest";
        // The wait is read off the timer's clock: as long on any bus.
        uint32_t zeros = mark + (0xB8 - 0x40 + 1);
        uint64_t wait = pc->opl.writes[zeros].timeNs - pc->opl.writes[zeros - 1].timeNs;
        // At least the fastest release time, and less than 100 µs more.
        EXPECT_GE(wait, kFastestReleaseNs) << c.what;
        EXPECT_LT(wait, kFastestReleaseNs + 100000) << c.what;
        // What a program after this one finds: keying channels on without setting them up is silent.
        for (uint8_t channel = 0; channel < kChannelCount; ++channel) {
            WriteChip(OplFrequencyLow(channel), 0x44);
            WriteChip(OplKeyBlock(channel), kOplKeyOn | 0x12);
        }
        EXPECT_TRUE(Opl2Silent()) << c.what << ": channels keyed on afterwards";
    }
}

TEST(StopMusic, TwiceInARowWritesTheSameTwiceAndStopsTheTicks) {
    StartPlayerMachine();
    TestModule module;
    module.patterns[0] = {{0, {{0, 0x41, 0x01, 3}}}};
    PlayModule(module);
    uint32_t mark = pc->opl.writeCount;
    // A second StopMusic repeats the full list instead of doing nothing.
    StopMusic();
    StopMusic();
    std::vector<RegWrite> twice = StopWrites();
    std::vector<RegWrite> once = StopWrites();
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(WritesSince(mark), twice);
    EXPECT_EQ(player.playing, 0);

    mark = pc->opl.writeCount;
    // After the stop, ten ticks must leave the write count and player.line unchanged.
    for (int t = 0; t < 10; ++t) TickPlayer();
    EXPECT_EQ(pc->opl.writeCount, mark) << "a stopped player neither reads lines nor slides";
    EXPECT_EQ(player.line, 0);
}

TEST(SetupModule, TestsTheModuleAndGivesItsResult) {
    struct Case {
        const char* what;
        bool timerInstalled;
        std::function<void(std::vector<uint8_t>&)> spoil;
        uint8_t result;
        std::vector<uint8_t> pitWrites;
    } cases[] = {
        {"a module that passes", true, [](std::vector<uint8_t>&) {}, 0, {0x36, 0x35, 0x5D}},
        {"a slow module leaves the timer alone", true, [](std::vector<uint8_t>& m) { m[17] |= 0x40; }, 0, {}},
        {"timer service not installed", false, [](std::vector<uint8_t>&) {}, 1, {}},
        {"signature", true, [](std::vector<uint8_t>& m) { m[3] = '!'; }, 2, {}},
        {"version", true, [](std::vector<uint8_t>& m) { m[16] = 0x11; }, 3, {}},
        {"order length 0", true, [](std::vector<uint8_t>& m) { m[19] = 0; }, 4, {}},
        {"first order entry a jump", true, [](std::vector<uint8_t>& m) { m[20] = 0x80; }, 4, {}},
    };
    for (const Case& c : cases) {
        StartPlayerMachine(c.timerInstalled);
        TestModule module;  // instrument list empty: byte 18 is its 0, 19 the order length
        module.patterns[0] = {{0, {{0, 0x41, 0x00, 0}}}};
        std::vector<uint8_t> bytes = module.Build();
        // Each spoil changes one byte of the built module: 3 the signature, 16 the version, 17 the
        // flags (0x40 a slow tempo), 19 the order length, and 20 the first order entry.
        c.spoil(bytes);

        EXPECT_EQ(SetupModule(bytes.data()), c.result) << c.what;

        std::vector<RegWrite> chip;
        // Whenever the timer service is installed, the chip is silenced and 0x01, 0x08 and 0xBD
        // are written before the module is tested, so refused modules produce these writes too.
        // Without the service nothing is written.
        if (c.timerInstalled) {
            chip = StopWrites();
            chip.insert(chip.end(), {{0x01, 0x20}, {0x08, 0x00}, {0xBD, 0x00}});
        }
        EXPECT_EQ(WritesSince(0), chip) << c.what;
        // Only a passing fast module programs the timer: mode 0x36, then divisor 0x5D35 = 23861,
        // low byte first.
        EXPECT_EQ(TimerProgramming(), c.pitWrites) << c.what;
        EXPECT_EQ(player.playing, c.result == 0 ? 1 : 0) << c.what;
        // The base is kept whenever the service is installed, even for results 2 to 4.
        EXPECT_EQ(player.moduleBase, c.timerInstalled ? bytes.data() : nullptr) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(player.patternPointer, bytes.size() - 4) << c.what;
            EXPECT_EQ(player.speed, 4) << c.what;
        }
    }
}

TEST(SetupModule, FindsTheInstrumentsAfterTheHeaderAndDescription) {
    struct Case {
        uint8_t flags;
        const char* description;
        uint16_t firstData;
    } cases[] = {{0x00, "", 19}, {0x80, "", 20}, {0x81, "tune", 24}};
    // Only flag bit 7 adds a description after the header. With none the first instrument data is
    // at 19, an empty one puts it at 20, and "tune" puts it at 24, one byte more than its four
    // characters.
    for (const Case& c : cases) {
        StartPlayerMachine();
        TestModule module;
        module.flags = c.flags;
        module.description = c.description;
        // The later record of a number counts; a number above 31 has no entry and is passed over.
        module.instruments = {{3, CountingInstrument(0)}, {40, CountingInstrument(0)},
                              {3, CountingInstrument(0)}, {31, CountingInstrument(0)}};
        PlayModule(module);
        // Records are 12 bytes apart, and instrument n sits at index n − 1. The third record, the
        // second 3, has its data at firstData + 24 and replaces the first; 40 is passed over; and
        // 31, the fourth record, is at firstData + 36.
        EXPECT_EQ(InstrumentTable[2], c.firstData + 24) << int(c.flags);
        EXPECT_EQ(InstrumentTable[30], c.firstData + 36) << int(c.flags);
        // The speed is the flags' low five bits, so 0x81 gives 1.
        EXPECT_EQ(player.speed, c.flags & 0x1F);

        TestModule other;  // a second set-up keeps no place of the first module
        PlayModule(other);
        EXPECT_EQ(InstrumentTable[2], 0);
        EXPECT_EQ(InstrumentTable[30], 0);
    }
}

// ---- Sequencer ---------------------------------------------------------------------------------

// Which (channel, level) each tick's set-volume entries wrote: line markers of the test modules.
struct Marker {
    int tick;
    int channel;
    int value;
    bool operator==(const Marker& o) const { return tick == o.tick && channel == o.channel && value == o.value; }
};
std::ostream& operator<<(std::ostream& out, const Marker& m) {
    return out << "tick " << m.tick << " ch" << m.channel << "=" << m.value;
}

// Effect C with no note: the channel's level write carries the value, which marks the line.
TestEntry MarkerEntry(uint8_t channel, uint8_t value) { return TestEntry{channel, 0, 0x0C, value}; }

std::vector<Marker> RunTicks(int ticks) {
    std::vector<Marker> markers;
    for (int t = 1; t <= ticks; ++t) {
        uint32_t mark = pc->opl.writeCount;
        TickPlayer();
        for (const RegWrite& w : WritesSince(mark)) {
            for (int c = 0; c < 9; ++c) {
                // A channel's carrier level register is its operator base + 0x23, and 63 minus the
                // level field recovers the value that was set.
                if (w.reg == OperatorBase[c] + 0x23) markers.push_back(Marker{t, c, 63 - (w.value & 0x3F)});
            }
        }
    }
    return markers;
}

TEST(TickPlayer, PlaysEachLineAtItsTickThroughTheOrderListAndItsJump) {
    // Like the carried tune: speed 4, eight positions and a jump back to position 4.
    StartPlayerMachine();
    TestModule module;
    module.order = {0, 1, 2, 3, 4, 5, 6, 7, 0x84};
    for (uint8_t p = 0; p < 8; ++p) {
        for (uint8_t n = 0; n < 64; ++n) module.patterns[p].push_back(TestLine{n, {MarkerEntry(p, n)}});
    }
    PlayModule(module);

    std::vector<Marker> want;
    for (int p = 0; p < 8; ++p) {
        // At speed 4 a 64-line pattern takes 256 ticks, so line n of position p is read at tick 1
        // + 256p + 4n. Position 7 ends on tick 2048, and jump 0x84 then replays positions 4–7 at
        // 1024 ticks a pass.
        for (int n = 0; n < 64; ++n) want.push_back(Marker{1 + 256 * p + 4 * n, p, n});
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int p = 4; p < 8; ++p) {
            for (int n = 0; n < 64; ++n) want.push_back(Marker{2049 + 1024 * pass + 256 * (p - 4) + 4 * n, p, n});
        }
    }
    // 2049 + 2048 − 1 = 4096 ticks covers both passes through their last line.
    EXPECT_EQ(RunTicks(2049 + 2048 - 1), want);
    EXPECT_EQ(player.orderPosition, 4) << "line 63 of position 7 read: the jump is taken at once";
}

TEST(TickPlayer, BreaksToALineOfTheNextPatternAfterSpeedPlusOneTicks) {
    StartPlayerMachine();
    TestModule module;
    module.flags = 0x03;
    module.order = {0, 1};
    module.patterns[0] = {{10, {{0, 0, 0x0D, 32}, {1, 0, 0x0F, 9}}}};
    for (uint8_t n : {5, 30, 33, 40}) module.patterns[1].push_back(TestLine{n, {MarkerEntry(0, n)}});
    PlayModule(module);

    EXPECT_EQ(RunTicks(60), (std::vector<Marker>{{38, 0, 33}, {59, 0, 40}}));
    EXPECT_EQ(player.speed, 3) << "the entry after the break is not handled";
}

TEST(TickPlayer, WalksOrderListsBreaksAndBadModulesWithoutHanging) {
    struct Case {
        const char* what;
        std::vector<uint8_t> order;
        uint8_t flags;
        std::vector<TestLine> pattern0, pattern1;
        int ticks;
        std::vector<Marker> want;
    } cases[] = {
        {"a jump to a later entry", {0, 1, 0x81}, 0x01, {{0, {MarkerEntry(0, 0)}}}, {{0, {MarkerEntry(1, 1)}}}, 150,
         {{1, 0, 0}, {65, 1, 1}, {129, 1, 1}}},
        {"speed 0 holds a line for 256 ticks", {0}, 0x00, {{0, {MarkerEntry(0, 0)}}, {1, {MarkerEntry(0, 1)}}}, {},
         300, {{1, 0, 0}, {257, 0, 1}}},
        {"a break at the last position goes on at position 0", {0, 1}, 0x01, {{0, {MarkerEntry(0, 0)}}},
         {{0, {MarkerEntry(1, 1), {2, 0, 0x0D, 0}}}}, 70, {{1, 0, 0}, {65, 1, 1}, {67, 0, 0}}},
        {"a break past the last stored line empties the rest", {0, 1}, 0x01,
         {{0, {MarkerEntry(0, 0)}}, {1, {{2, 0, 0x0D, 40}}}}, {{0, {MarkerEntry(1, 1)}}, {10, {MarkerEntry(1, 2)}}},
         30, {{1, 0, 0}, {28, 0, 0}}},
        {"a cycle of jumps plays as an empty pattern", {0, 0x82, 0x81}, 0x01, {{0, {MarkerEntry(0, 0)}}}, {}, 200,
         {{1, 0, 0}, {129, 0, 0}}},
        {"a jump past the list goes to position 0", {0, 1, 0x85}, 0x01, {{0, {MarkerEntry(0, 0)}}},
         {{0, {MarkerEntry(1, 1)}}}, 150, {{1, 0, 0}, {65, 1, 1}, {129, 0, 0}}},
        {"a pattern above 31 plays as an empty pattern", {0, 40}, 0x01, {{0, {MarkerEntry(0, 0)}}}, {}, 200,
         {{1, 0, 0}, {129, 0, 0}}},
        {"a channel above 8 is read past and ignored", {0}, 0x01,
         {{0, {{12, 0, 0x0F, 0}, {0x7F, 0, 0x0D, 3}, MarkerEntry(0, 0)}}, {1, {MarkerEntry(0, 1)}}}, {}, 3,
         {{1, 0, 0}, {2, 0, 1}}},
    };
    for (const Case& c : cases) {
        StartPlayerMachine();
        TestModule module;
        module.flags = c.flags;
        module.order = c.order;
        module.patterns[0] = c.pattern0;
        if (!c.pattern1.empty()) module.patterns[1] = c.pattern1;
        PlayModule(module);
        EXPECT_EQ(RunTicks(c.ticks), c.want) << c.what;
    }
}

TEST(TickPlayer, ClearsTheSlidesOnEveryLineTickAlsoOnEmptyLines) {
    StartPlayerMachine();
    TestModule module;
    module.flags = 0x02;
    module.patterns[0] = {{0, {{0, 0, 0x01, 5}, {4, 0, 0x0A, 3}}}};
    PlayModule(module);
    std::vector<size_t> writesPerTick;
    for (int t = 0; t < 4; ++t) {
        uint32_t mark = pc->opl.writeCount;
        TickPlayer();
        writesPerTick.push_back(pc->opl.writeCount - mark);
    }
    EXPECT_EQ(writesPerTick, (std::vector<size_t>{3, 3, 0, 0}));
    EXPECT_EQ(channels[0].pitchSlide, 0);
    EXPECT_EQ(channels[4].volumeSlide, 0);
}

}  // namespace
