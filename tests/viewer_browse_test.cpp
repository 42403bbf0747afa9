// The browse loop and the scroll animations, as traces of what each frame shows, and the whole
// program on the simulated PC with a key script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/sim/pc.h"
#include "machine/sim/run.h"
#include "tests/sim_helpers.h"
#include "viewer/viewer.h"

namespace {

// Nanoseconds per millisecond; simulated time is kept in nanoseconds.
const uint64_t kMs = 1000000;
// Colour text memory: each row is 80 character and attribute pairs, 160 bytes.
const uint32_t kTextMemory = 0xB8000;
// Keyboard make codes as the viewer finds them in lastScanCode.
const uint8_t kEsc = 0x01, kEnter = 0x1C, kUp = 0x48, kPgUp = 0x49, kDown = 0x50, kPgDn = 0x51;

// The position every SetScroll call showed, in order; the frames they landed on must follow
// each other without a gap.
std::vector<int> ShownPositions() {
    // VgaScrollPosition turns each write's start address and preset row scan back into one
    // position; position 2400 shows start address 150 * 80, so a text row spans 16 positions.
    std::vector<int> positions;
    for (uint32_t i = 0; i < pc->vga.scrollWriteCount; ++i) {
        const VgaScrollWrite& write = pc->vga.scrollWrites[i];
        positions.push_back(static_cast<int>(VgaScrollPosition(write.startAddress, write.presetRowScan)));
    }
    return positions;
}

// Stops at the first write whose frame is not the previous one plus one, so a skipped or repeated
// frame reports its index.
void ExpectOneFrameEach() {
    for (uint32_t i = 1; i < pc->vga.scrollWriteCount; ++i) {
        ASSERT_EQ(pc->vga.scrollWrites[i].frame, pc->vga.scrollWrites[i - 1].frame + 1) << i;
    }
}

// From 0, ScrollIn(800) shows 141 frames. The first seven stay at 0, acceleration reaches 396 by
// frame 77, one coasting frame moves 11 to 407, and braking lands on 800 without passing it.
TEST(ScrollIn, AcceleratesCoastsAndBrakesOntoTheFirstTextLineIn141Frames) {
    StartSimulatedPc(SimOptions());

    ScrollIn(800);

    std::vector<int> shown = ShownPositions();
    ASSERT_EQ(shown.size(), 141u);
    ExpectOneFrameEach();
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 8), std::vector<int>({0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(shown[77], 396) << "the last frame of the acceleration";
    EXPECT_EQ(shown[78], 407) << "the one frame of coasting";
    EXPECT_EQ(shown[79], 418) << "the first frame of the braking";
    EXPECT_EQ(shown[139], 799);
    EXPECT_EQ(shown[140], 800);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(animVelocity, 17) << "the braking ended because 801 would pass the target";
}

// From 800 the scroll-out is the scroll-in reversed: 800 - 396 = 404 at frame 77. From 2384,
// coasting at 11 a frame fills the middle. From 816, the position sits at 2 for several frames
// before the last write shows 0.
TEST(ScrollOut, MirrorsTheScrollInFromWhereverTheLoopLeftIt) {
    const struct {
        int start;
        size_t frames;
        std::vector<std::pair<size_t, int>> shownAt;  // frame index, position
    } cases[] = {
        {800, 141, {{77, 404}, {78, 393}, {79, 382}, {139, 1}, {140, 0}}},
        {2384, 291, {{77, 1988}, {78, 1977}, {221, 404}, {222, 393}, {289, 1}, {290, 0}}},
        {816, 158, {{77, 420}, {78, 409}, {149, 3}, {150, 2}, {156, 2}, {157, 0}}},
    };
    for (const auto& c : cases) {
        StartSimulatedPc(SimOptions());

        ScrollOut(static_cast<uint16_t>(c.start));

        std::vector<int> shown = ShownPositions();
        ASSERT_EQ(shown.size(), c.frames) << "from " << c.start;
        EXPECT_EQ(shown[0], c.start);
        for (const auto& [index, position] : c.shownAt) {
            EXPECT_EQ(shown[index], position) << "from " << c.start << ", frame " << index;
        }
    }
}

// Whatever the start, the first 78 frames cover 396 and frame 78 another 11. The positions only
// fall, the last is 0, and the one before it is 1 to 4.
TEST(ScrollOut, FromAnyStartAcceleratesFor78FramesAndEndsJustAboveZero) {
    for (int start : {800, 801, 807, 1000, 1234, 1601, 2000, 2383, 2384, 2399, 2400}) {
        StartSimulatedPc(SimOptions());

        ScrollOut(static_cast<uint16_t>(start));

        std::vector<int> shown = ShownPositions();
        EXPECT_EQ(shown[77], start - 396) << start;
        EXPECT_EQ(shown[78], start - 407) << start;
        EXPECT_GE(shown.size(), 141u) << start;
        // 300 frames at most from 2384; the lower bound's last 16 lines add two of coasting.
        EXPECT_LE(shown.size(), start <= 2384 ? 300u : 302u) << start;
        EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend())) << start;
        EXPECT_EQ(shown.back(), 0) << start;
        int lastBeforeZero = shown[shown.size() - 2];
        EXPECT_TRUE(lastBeforeZero >= 1 && lastBeforeZero <= 4) << start << ": " << lastBeforeZero;
    }
}

// ---- The browse loop, frame by frame -----------------------------------------------------------

struct Step {
    // One frame's outcome; operator== and operator<< let EXPECT_EQ compare and print whole traces.
    int velocity;
    int scrollPos;
    bool operator==(const Step& other) const {
        return velocity == other.velocity && scrollPos == other.scrollPos;
    }
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << "{" << step.velocity << ", " << step.scrollPos << "}";
}

// Starts a fresh simulated PC and sets the viewer's globals by hand: 125 entries, whose bottom
// bound is 2400, the given position and velocity, and no key left from an earlier case.
void StartLoopAt(uint16_t position, int16_t startVelocity = 0, std::vector<KeyEvent> keys = {}) {
    SimOptions options;
    options.keys = keys;
    StartSimulatedPc(options);
    lineCount = 125;
    scrollPos = position;
    velocity = startVelocity;
    repeatFrames = 0;
    currentKey = 0;
}

// One frame with `code` arriving from the keyboard before it (0: none).
Step Frame(uint8_t code = 0) {
    // Stands in for the keyboard handler by storing the code where BrowseFrame reads it.
    if (code != 0) lastScanCode = code;
    BrowseFrame();
    return Step{velocity, scrollPos};
}

std::vector<Step> Frames(const std::vector<uint8_t>& codes) {
    std::vector<Step> steps;
    for (uint8_t code : codes) steps.push_back(Frame(code));
    return steps;
}

// One code acts on three frames: Down adds 1 a frame, PgDn 3 and Up -1. Friction then moves the
// velocity 5 toward and past zero, so 3 becomes -2 and -2 becomes 3, a remainder that never moves
// the text. PgDn's 9 moves one line, to 801; the Up case stays at 800, the top bound.
TEST(BrowseLoop, OneCodeActsOnThreeFramesThenFrictionLeavesARemainder) {
    const struct {
        const char* what;
        uint8_t code;
        std::vector<Step> steps;
    } cases[] = {
        {"one Down", kDown, {{1, 800}, {2, 800}, {3, 800}, {-2, 800}, {3, 800}, {-2, 800}}},
        {"one PgDn", kPgDn, {{3, 800}, {6, 800}, {9, 801}, {4, 801}, {-1, 801}, {4, 801}}},
        {"one Up at the top", kUp, {{-1, 800}, {-2, 800}, {-3, 800}, {2, 800}, {-3, 800}}},
    };
    for (const auto& c : cases) {
        StartLoopAt(800);
        // Only the first frame receives the code; the rest get 0, meaning nothing arrived.
        std::vector<uint8_t> codes(c.steps.size(), 0);
        codes[0] = c.code;
        EXPECT_EQ(Frames(codes), c.steps) << c.what;
    }
}

// Here the key travels through the simulated keyboard and KeyboardInterrupt rather than being set
// by hand, and the frames must still match the one-code traces above; Esc ends the loop on its
// first frame.
TEST(BrowseLoop, AKeyTappedWithinOneFrameIsTakenOnTheNextFrame) {
    const struct {
        const char* what;
        uint16_t key;   // as the keyboard sends it: Down of the cursor block is E0 50, E0 D0
        std::vector<Step> steps;
        bool ends;
    } cases[] = {
        {"Down", 0xE050, {{1, 800}, {2, 800}, {3, 800}, {-2, 800}, {3, 800}}, false},
        {"PgDn", 0xE051, {{3, 800}, {6, 800}, {9, 801}, {4, 801}, {-1, 801}}, false},
        {"Esc", 0x01, {{0, 800}}, true},
    };
    // Pressed for 1 ms; its bytes arrive from 100 ms to 103 ms, between the loop's looks at
    // 98.7 ms and 113.0 ms (just after the retraces of frames 6 and 7).
    const uint64_t kPressNs = 100 * kMs;
    for (const auto& c : cases) {
        StartLoopAt(800, 0, {{kPressNs, true, c.key}, {kPressNs + kMs, false, c.key}});
        // Installs the viewer's handler on vector 9 so the timed key bytes reach the loop.
        SetInterruptVectorDirect(0x09, InterruptEntry(KeyboardInterrupt));
        // Frames before the bytes have arrived must leave the loop at rest.
        while (pc->timeNs < kPressNs + 4 * kMs) {
            EXPECT_EQ(Frame(), (Step{0, 800})) << c.what;
        }
        // The waiting frames must stop before the look that follows the release, so that look is
        // the first traced step and takes the whole tap.
        ASSERT_LT(pc->timeNs, kPressNs + 14 * kMs) << "the next look comes after the release";

        std::vector<Step> steps;
        bool ended = false;
        while (steps.size() < c.steps.size()) {
            // BrowseFrame returns true when the loop should end; only the last frame's value is
            // compared.
            ended = BrowseFrame();
            steps.push_back(Step{velocity, scrollPos});
        }
        EXPECT_EQ(steps, c.steps) << c.what;
        EXPECT_EQ(ended, c.ends) << c.what;
    }
}

// Each Down adds 1 up to a cap of 48; a velocity of 8 moves one line a frame and 48 moves six.
// After the last code the velocity holds for two frames. Friction of 5 a frame then gives
// 5+4+4+3+2+2+1+1 = 22 lines before the 3 and -2 remainder.
TEST(BrowseLoop, DownOnEveryFrameRisesTo48ThenCoasts22LinesAfterTheLastCode) {
    StartLoopAt(800);
    std::vector<Step> held = Frames(std::vector<uint8_t>(60, kDown));
    for (int i = 0; i < 60; ++i) EXPECT_EQ(held[i].velocity, std::min(i + 1, 48)) << i;
    EXPECT_EQ(held[6].scrollPos, 800);
    EXPECT_EQ(held[7].scrollPos, 801) << "the text first moves on the eighth frame";
    EXPECT_EQ(held[59].scrollPos - held[58].scrollPos, 6);

    std::vector<Step> after = Frames(std::vector<uint8_t>(14, 0));
    std::vector<int> velocities;
    for (const Step& step : after) velocities.push_back(step.velocity);
    EXPECT_EQ(velocities, std::vector<int>({48, 48, 43, 38, 33, 28, 23, 18, 13, 8, 3, -2, 3, -2}));
    EXPECT_EQ(after.back().scrollPos - after[1].scrollPos, 22);
    EXPECT_EQ(after[10].scrollPos, after.back().scrollPos) << "at rest once the remainder is left";
}

// Up only pushes the velocity toward -48, and one already past it is left alone. The frames
// without a code fall within the three frames each Up acts on, so friction has not started.
TEST(BrowseLoop, UpDoesNotBrakeAVelocityBelowMinus48) {
    StartLoopAt(2000, -60);
    for (const Step& step : Frames({kUp, kUp, kUp, 0, kUp, 0})) EXPECT_EQ(step.velocity, -60);
}

// A key that moves nothing (0x1E) still holds the velocity for the three frames it covers.
// Velocity 40 moves 5 lines a frame; friction then gives 35 (4 lines) and 30 (3 lines).
TEST(BrowseLoop, ALetterKeyWhileCoastingHoldsTheVelocityForThreeFrames) {
    StartLoopAt(1000, 40);
    EXPECT_EQ(Frames({0x1E, 0, 0, 0, 0}),
              std::vector<Step>({{40, 1005}, {40, 1010}, {40, 1015}, {35, 1019}, {30, 1022}}));
}

// Held into a bound, the position never leaves 800 to 2400 and the velocity stays under 11 in
// size. After release the remainder is too small to move the text.
TEST(BrowseLoop, HeldAgainstEitherBoundTheTextStaysThereWithoutGatheringSpeed) {
    const struct {
        uint16_t start;
        uint8_t code;
        int bound;
    } cases[] = {{800, kUp, 800}, {2390, kDown, 2400}, {800, kPgUp, 800}, {2390, kPgDn, 2400}};
    for (const auto& c : cases) {
        StartLoopAt(c.start);
        std::vector<Step> steps = Frames(std::vector<uint8_t>(60, c.code));
        std::vector<Step> after = Frames(std::vector<uint8_t>(16, 0));
        for (const Step& step : steps) {
            EXPECT_TRUE(step.scrollPos >= 800 && step.scrollPos <= 2400) << step;
        }
        EXPECT_EQ(steps.back().scrollPos, c.bound);
        for (const Step& step : std::vector<Step>(steps.end() - 20, steps.end())) {
            EXPECT_LT(std::abs(step.velocity), 8 + 3) << "stopped at the bound, " << step;
        }
        for (const Step& step : after) EXPECT_EQ(step.scrollPos, c.bound);
        EXPECT_LT(std::abs(after.back().velocity), 8) << "a remainder too small to move the text";
    }
}

// A long hold at a bound must not store up speed against the opposite key: at 70 frames a second,
// the text leaves the bound within 15 frames.
TEST(BrowseLoop, AfterAKeyHeldIntoABoundTheOppositeKeyMovesTheTextWithinAFewFrames) {
    const struct {
        const char* what;
        uint16_t start;
        uint8_t held;
        int heldFrames;
        uint8_t opposite;
        int bound;
    } cases[] = {
        {"PgDn held 6 s into the bottom, then Up", 2000, kPgDn, 6 * 70, kUp, 2400},
        {"PgDn held 60 s into the bottom, then Up", 800, kPgDn, 60 * 70, kUp, 2400},
        {"PgUp held 10 s at the top, then Down", 800, kPgUp, 10 * 70, kDown, 800},
        {"Down held 6 s into the bottom, then Up", 2000, kDown, 6 * 70, kUp, 2400},
    };
    for (const auto& c : cases) {
        StartLoopAt(c.start);
        EXPECT_EQ(Frames(std::vector<uint8_t>(c.heldFrames, c.held)).back().scrollPos, c.bound)
            << c.what;
        std::vector<Step> steps = Frames(std::vector<uint8_t>(20, c.opposite));
        auto moved = std::find_if(steps.begin(), steps.end(),
                                  [&](const Step& step) { return step.scrollPos != c.bound; });
        ASSERT_NE(moved, steps.end()) << c.what;
        // From rest the eighth frame moves; the speed left from the last frame at the bound
        // (0, 3 or 6 for PgUp and PgDn, up to 7 for the cursor keys) takes a few frames more.
        EXPECT_LE(moved - steps.begin() + 1, 15) << c.what;
    }
}

// From 2300, 200 frames of PgDn reach 2400 and no further; CRTC start address 150 * 80 shows rows
// 150 to 174.
TEST(BrowseLoop, TheLastLoadedLineCanBeBroughtIntoViewAtTheBottomBound) {
    StartLoopAt(2300);
    int highest = 0;
    for (const Step& step : Frames(std::vector<uint8_t>(200, kPgDn))) {
        highest = std::max(highest, step.scrollPos);
    }
    // At 2400 the screen shows rows 150 to 174: entries 101 to 125, the last one included.
    EXPECT_EQ(highest, 2400);
    EXPECT_EQ(pc->vga.crtc[0x0C] << 8 | pc->vga.crtc[0x0D], 150 * 80);
}

// Velocities at the int16 limits, or large enough to pass a bound, must stop exactly on it with
// velocity 0. Friction comes first: from 2399, 21 becomes 16, and its two lines would pass 2400,
// so velocity becomes 0. From 2398 the two lines reach 2400 exactly and 16 is kept.
TEST(BrowseLoop, AnyVelocityStopsAtTheBoundItWouldPass) {
    const struct {
        uint16_t start;
        int16_t velocity;
        uint8_t code;
        Step after;
    } cases[] = {
        {2000, 32766, kPgDn, {0, 2400}},   {2000, 32767, kPgDn, {0, 2400}},
        {2000, -32767, kPgUp, {0, 800}},   {1000, -32768, kPgUp, {0, 800}},
        {800, -6405, kPgUp, {0, 800}},     {801, -6408, kPgUp, {0, 800}},
        // Friction first, then the move: passing a bound stops the text, reaching it does not.
        {2399, 21, 0, {0, 2400}},          {2398, 21, 0, {16, 2400}},
        {801, -21, 0, {0, 800}},           {802, -21, 0, {-16, 800}},
    };
    for (const auto& c : cases) {
        StartLoopAt(c.start, c.velocity);
        EXPECT_EQ(Frame(c.code), c.after) << c.start << ", " << c.velocity;
    }
}

// With Esc or Enter waiting, BrowseLoop shows one frame at 800 and clears lastScanCode, so the
// code is not taken twice.
TEST(BrowseLoop, EscOrEnterTakenOnTheFirstFrameShowsThatOneFrame) {
    for (uint8_t key : {kEsc, kEnter}) {
        StartLoopAt(800);
        lastScanCode = key;

        BrowseLoop();

        EXPECT_EQ(ShownPositions(), std::vector<int>({800})) << int(key);
        EXPECT_EQ(lastScanCode, 0);
    }
}

// ---- The whole program -------------------------------------------------------------------------

std::string NumberedLines(int count) {
    std::string text;
    // Numbered lines, each ending in CR LF.
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

std::string RowText(int row) {
    // One text row: 80 character and attribute byte pairs starting at row * 160.
    return std::string(reinterpret_cast<const char*>(&pc->memory[kTextMemory + row * 160]), 160);
}

// The row the viewer should have written for `line`: padded with spaces to 80 columns, with zero
// in each attribute byte.
std::string ExpectedRow(const TextLine& line) {
    std::string row;
    for (int column = 0; column < 80; ++column) {
        row += column < line.count ? static_cast<char>(line.chars[column]) : ' ';
        row += '\0';  // compared without attributes below
    }
    return row;
}

std::string Characters(std::string row) {
    // Zeroes the attribute bytes at odd offsets so only characters are compared.
    for (size_t i = 1; i < row.size(); i += 2) row[i] = '\0';
    return row;
}

// Turns a time in ms into a key event at that many nanoseconds.
KeyEvent Key(uint64_t ms, bool down, uint16_t key) { return KeyEvent{ms * kMs, down, key}; }

// Runs the whole program on a 130-line file with Down, PgDn, Up, a letter and Esc timed in. It
// then checks that vectors 8 and 9 are restored, two typematic calls went through the BIOS
// keyboard handler, no BIOS keys are waiting, rows 0 to 24 match a fresh machine, and position 0
// is shown at the end.
TEST(Viewer, AWholeRunWithKeysLeavesTheMachineAsItFoundIt) {
    StartSimulatedPc(SimOptions());
    // Rows 0 to 24 of a machine the viewer never ran on, 4000 bytes, kept for comparison after the
    // run.
    std::vector<uint8_t> freshPage(pc->memory + kTextMemory, pc->memory + kTextMemory + 4000);
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", NumberedLines(130));
    SimOptions options = OptionsFor(directory);
    // A second start with the file in place, so LoadText reads the entries the program will load;
    // the keys set afterwards still reach RunProgram through options.
    StartSimulatedPc(options);
    LoadText();  // the lines the program will show, for comparing below
    options.keys = {Key(2300, true, 0xE050), Key(3300, false, 0xE050), Key(3500, true, 0xE051),
                    Key(6000, false, 0xE051), Key(6500, true, 0x48), Key(8000, false, 0x48),
                    Key(8500, true, 0x1E), Key(8600, false, 0x1E), Key(9000, true, 0x01),
                    Key(9050, false, 0x01)};

    SimRun run = RunProgram(options);

    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stdoutText(), "");
    EXPECT_EQ(GetInterruptVectorDirect(0x08), kBiosTimerHandler);
    EXPECT_EQ(GetInterruptVectorDirect(0x09), kBiosKeyboardHandler);
    ASSERT_EQ(pc->typematicCallCount, 2u);
    EXPECT_EQ(pc->typematicCalls[0].delayCode, 0);
    EXPECT_EQ(pc->typematicCalls[0].rateCode, 0);
    EXPECT_EQ(pc->typematicCalls[1].delayCode, 1);
    EXPECT_EQ(pc->typematicCalls[1].rateCode, 12);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pc->typematicCalls[i].keyboardVector, kBiosKeyboardHandler) << "call " << i;
    }
    EXPECT_EQ(BiosKeysWaiting(), 0);

    EXPECT_TRUE(std::equal(freshPage.begin(), freshPage.end(), pc->memory + kTextMemory))
        << "rows 0-24 unchanged";
    // Rows 25 to 49 lie between the visible page and the entries and must hold zero.
    for (int offset = 4000; offset < 8000; ++offset) {
        ASSERT_EQ(pc->memory[kTextMemory + offset], 0) << "rows 25-49 zero, offset " << offset;
    }
    // Entry n is drawn on row n + 49, so entries 1 to 125 fill rows 50 to 174.
    for (int entry = 1; entry <= 125; ++entry) {
        EXPECT_EQ(Characters(RowText(entry + 49)), ExpectedRow(TextLines[entry])) << entry;
    }
    // The literal is split so that '\3' is not read together with the digit after it; 16 bytes
    // cover eight characters with their attribute 3.
    EXPECT_EQ(RowText(174).substr(0, 16), std::string("l\3i\3n\3e\3 \3" "1\3" "2\3" "3\3", 16))
        << "the file's 123rd line is entry 125, at row 174, in cyan";

    // The run starts and ends at 0, so both scroll animations were shown, and PgDn reached the
    // 2400 bound between them.
    std::vector<int> shown = ShownPositions();
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 0);
    EXPECT_EQ(*std::max_element(shown.begin(), shown.end()), 2400) << "PgDn reached the bottom";
    VgaPicture picture = VgaCurrentPicture();
    EXPECT_EQ(picture.startAddress, 0);
    EXPECT_EQ(picture.presetRowScan, 0);
}

// With an empty file, Esc pressed during the scroll-in ends the browse loop on its first frame,
// however long it is held: 141 frames in, one at 800, 141 out.
TEST(Viewer, EscPressedDuringTheScrollInEndsTheLoopOnItsFirstFrame) {
    const struct {
        const char* what;
        uint64_t pressMs, releaseMs;
    } cases[] = {
        {"held past the scroll-in", 500, 2500},
        {"held for 100 ms", 500, 600},
        {"tapped for 1 ms", 500, 501},
    };
    for (const auto& c : cases) {
        std::string directory = ScratchDirectory();
        WriteFile(directory, "zav.nfo", "");
        SimOptions options = OptionsFor(directory);
        // Caps the run at 10 simulated seconds.
        options.maxSeconds = 10;
        options.keys = {Key(c.pressMs, true, 0x01), Key(c.releaseMs, false, 0x01)};

        SimRun run = RunProgram(options);

        ASSERT_EQ(run.failure, "") << c.what;
        EXPECT_EQ(run.exitCode, 0) << c.what;
        std::vector<int> shown = ShownPositions();
        ASSERT_EQ(shown.size(), 141u + 1 + 141) << c.what << ": scroll-in, one frame, scroll-out";
        EXPECT_EQ(shown[140], 800) << c.what;
        EXPECT_EQ(shown[141], 800) << c.what;
        EXPECT_EQ(shown[142], 800) << c.what;
        EXPECT_EQ(shown.back(), 0) << c.what;
    }
}

// A 1 ms tap at 3000 ms, after the scroll-in, must end the loop within two 70 Hz frames.
TEST(Viewer, EscTappedForOneMillisecondWhileBrowsingEndsTheRun) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", "");
    SimOptions options = OptionsFor(directory);
    options.maxSeconds = 10;
    options.keys = {Key(3000, true, 0x01), Key(3001, false, 0x01)};

    SimRun run = RunProgram(options);

    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);
    std::vector<int> shown = ShownPositions();
    ASSERT_GT(shown.size(), 141u + 141);
    // The last 141 writes are the scroll-out, so the write before them is the loop's last frame.
    size_t loopEnd = shown.size() - 141 - 1;   // the loop's last frame
    uint64_t endedAt = pc->vga.scrollWrites[loopEnd].timeNs;
    EXPECT_GE(endedAt, 3000 * kMs);
    EXPECT_LT(endedAt, 3000 * kMs + 2 * kNsPerSecond / 70) << "the frame after the tap";
    EXPECT_EQ(shown.back(), 0);
}

// With the retrace bit stuck clear, each wait runs out its time. Esc still ends the loop on its
// first frame, the keyboard vector is restored, and the run stays under 30 simulated seconds.
TEST(Viewer, ADeadRetraceBitSlowsTheViewerButEscStillEndsIt) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", "text\r\n");
    SimOptions options = OptionsFor(directory);
    options.keys = {Key(3000, true, 0x01), Key(12000, false, 0x01)};
    StartSimulatedPc(options);
    LoadText();
    pc->vga.retraceSignal = kRetraceStuckClear;

    Browse();

    EXPECT_EQ(pc->vga.scrollWriteCount, 141u + 1 + 141);
    EXPECT_EQ(GetInterruptVectorDirect(0x09), kBiosKeyboardHandler);
    EXPECT_LT(pc->timeNs, 30 * kNsPerSecond);
}

}  // namespace
