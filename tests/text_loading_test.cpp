// Loading zav.nfo into the line store, through the simulated DOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "machine/sim/pc.h"
#include "tests/sim_helpers.h"
#include "viewer/viewer.h"

namespace {

// Builds the text of store entry i from its count of bytes, so NULs and bytes above 0x7F come
// through as stored.
std::string Entry(int i) {
    return std::string(reinterpret_cast<const char*>(TextLines[i].chars), TextLines[i].count);
}

std::string Lines(int count, const std::string& ending = "\r\n") {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + ending;
    return text;
}

// Only the entries listed in entries are checked by content; those between them and
// firstEmptyEntry are not checked.
struct LoadCase {
    const char* name;
    std::string file;
    std::vector<std::pair<int, std::string>> entries;  // entry number, expected text
    int firstEmptyEntry;                                // this one and all after it are empty
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadTextCases : public testing::TestWithParam<LoadCase> {};

// Whatever the file, lineCount is 125 and scrollPos 800, nothing reaches stdout and the file is
// closed (hostFile back at -1); entries 1 and 2 hold the fixed lines, so file line n lands in
// entry n + 2.
TEST_P(LoadTextCases, FillsTheLineStoreByTheLineRule) {
    const LoadCase& c = GetParam();
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", c.file);
    StartSimulatedPc(OptionsFor(directory));

    LoadText();

    EXPECT_EQ(lineCount, 125);
    EXPECT_EQ(scrollPos, 800);
    for (const auto& [entry, text] : c.entries) EXPECT_EQ(Entry(entry), text) << "entry " << entry;
    // The bound is inclusive, so entry kLineStoreSize itself must also be empty.
    for (int i = c.firstEmptyEntry; i <= kLineStoreSize; ++i) {
        EXPECT_EQ(TextLines[i].count, 0) << "entry " << i;
    }
    EXPECT_EQ(pc->stdoutLength, 0u);
    EXPECT_EQ(pc->hostFile, -1) << "the file was closed";
}

const std::string k100(100, 'x');
const std::string k80(80, 'y');

INSTANTIATE_TEST_SUITE_P(
    Files, LoadTextCases,
    testing::Values(
        LoadCase{"Empty", "", {}, 3},
        LoadCase{"TenLines", Lines(10), {{3, "line 1"}, {12, "line 10"}}, 13},
        LoadCase{"FiveHundredLines", Lines(500), {{3, "line 1"}, {125, "line 123"}}, 126},
        LoadCase{"LongLineIsCut", k100 + "\r\nnext\r\n", {{3, k100.substr(0, 80)}, {4, "next"}}, 5},
        LoadCase{"ExactlyEighty", k80 + "\r\nnext\r\n", {{3, k80}, {4, "next"}}, 5},
        LoadCase{"LineFeedsOnly", Lines(20, "\n"), {{3, Lines(20, "\n").substr(0, 80)}}, 4},
        LoadCase{"CarriageReturnLineFeedLineFeed", "one\r\n\ntwo\r\n", {{3, "one"}, {4, "\ntwo"}}, 5},
        LoadCase{"BareCarriageReturnEndsALine", "one\rtwo\r\n", {{3, "one"}, {4, "two"}}, 5},
        LoadCase{"EndOfTextMidLine", Lines(4) + "fif\x1Ath\r\nline 6\r\n",
                 {{6, "line 4"}, {7, "fif"}}, 8},
        LoadCase{"EndOfTextInTheSkippedRest", k100 + "\x1A" + "\r\nmore\r\n",
                 {{3, k100.substr(0, 80)}}, 4},
        LoadCase{"EndOfTextInTheSkippedRestOfALaterBuffer",
                 std::string(20000, 'a') + "\x1A" + "\r\nmore\r\n", {{3, std::string(80, 'a')}}, 4},
        LoadCase{"TabsAndNulsAreStoredAsTheyAre", std::string("\ta\0b\xFF\r\n", 6),
                 {{3, std::string("\ta\0b\xFF", 5)}}, 4},
        LoadCase{"NoLineEndAtTheEnd", "last", {{3, "last"}}, 4},
        LoadCase{"TwoMegabytesWithoutALineEnd", std::string(2 << 20, 'z'),
                 {{3, std::string(80, 'z')}}, 4}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// Even an empty file gets the two fixed entries: a 74-byte banner with 0xFA at offsets 6 and 73,
// and the help line.
TEST(LoadText, SetsTheTwoFixedLines) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", "");
    StartSimulatedPc(OptionsFor(directory));
    LoadText();

    std::string banner = Entry(1);
    ASSERT_EQ(banner.size(), 74u);
    EXPECT_EQ(banner.substr(0, 6), "      ");
    EXPECT_EQ(banner[6], '\xFA');
    EXPECT_EQ(banner[73], '\xFA');
    EXPECT_EQ(banner[27], ' ');
    EXPECT_EQ(Entry(2),
              " Browse the text with the cursor keys, PgUp & PgDn. Press ESC or RETURN to exit");
}

// The bundled sample shows every colour of the viewer: lines that start at position 2, lines with
// the small dot at position 28, and lines that start elsewhere, over at least 123 CR LF lines.
TEST(LoadText, TheSampleTextFillsTheStoreInEveryColour) {
    std::string directory = ScratchDirectory();
    std::ifstream sample(std::string(ZAV_SOURCE_DIR) + "/examples/zav.nfo", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    WriteFile(directory, "zav.nfo", bytes);
    StartSimulatedPc(OptionsFor(directory));
    LoadText();

    int startAtTwo = 0, dotAt28 = 0, others = 0;
    // Entries 3 to 125 hold the 123 file lines; blank lines are passed over and the rest sorted
    // into three counted kinds.
    for (int i = 3; i <= 125; ++i) {
        std::string line = Entry(i);
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        // first == 1 is position 2 counting from 1, and line[27] is position 28.
        if (first == 1) {
            ++startAtTwo;
        } else if (line.size() >= 28 && line[27] == '\xFA') {
            ++dotAt28;
        } else {
            ++others;
        }
    }
    EXPECT_GT(startAtTwo, 0);
    EXPECT_GT(dotAt28, 0);
    EXPECT_GT(others, 0);
    EXPECT_GT(Entry(125).size(), 0u) << "the sample's 123rd line is text";
    size_t lineFeeds = std::count(bytes.begin(), bytes.end(), '\n');
    EXPECT_GE(lineFeeds, 123u);
    // Equal counts of LF and CR are taken as every line ending in CR LF.
    EXPECT_EQ(lineFeeds, static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\r')))
        << "every line ends in CR LF";
}

// The line rule written plainly over the whole file, to hold the buffered reader against.
std::vector<std::string> LinesByTheRule(const std::string& file) {
    std::vector<std::string> lines;
    size_t at = 0;
    bool ended = false;
    // Always exactly 123 lines; once the text has ended, each line left is an empty string.
    for (int i = 0; i < 123; ++i) {
        std::string line;
        // stop holds once a 1A was met earlier, at the end of the file, or on a 1A byte now.
        auto stop = [&] { return ended || at >= file.size() || file[at] == '\x1A'; };
        while (!stop() && file[at] != '\r' && line.size() < 80) line += file[at++];
        while (!stop() && file[at] != '\r') ++at;
        // A 1A reached while copying or skipping sets ended, so no later line takes any bytes.
        if (at < file.size() && file[at] == '\x1A') ended = true;
        // Only a CR is consumed here, plus one LF right after it; a bare LF stays in the text, as
        // LineFeedsOnly shows by storing 80 bytes that run across lines.
        if (!stop() && file[at] == '\r') {
            ++at;
            if (at < file.size() && file[at] == '\n') ++at;
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(LoadText, AgreesWithTheLineRuleOnRandomFilesAcrossBufferEdges) {
    std::mt19937 random(12345);
    const char alphabet[] = {'\r', '\n', '\x1A', '\0', 'a', 'b', ' ', '\t', '\xFF'};
    for (int round = 0; round < 200; ++round) {
        std::string file;
        // Lengths up to 40000 span up to five 8 KB buffers, so lines, CR LF pairs and 1A bytes
        // fall across buffer edges.
        size_t length = random() % 40000;  // across the reader's buffers of 8 KB
        int lineLength = 1 + static_cast<int>(random() % 2000);
        for (size_t i = 0; i < length; ++i) {
            bool rare = random() % 40 == 0;
            // About one byte in 40 comes from the first four of the alphabet (CR, LF, 1A, NUL),
            // the rest from the other five.
            file += rare ? alphabet[random() % 4] : alphabet[4 + random() % 5];
            // A CR LF follows each byte with a chance of 1 in lineLength, so line lengths run from
            // a few bytes to far past 80.
            if (random() % lineLength == 0) file += "\r\n";
        }
        // Half the rounds lose every 1A, so the reader must go on to the end of the file instead
        // of being cut short.
        if (random() % 2) std::replace(file.begin(), file.end(), '\x1A', 'z');
        std::string directory = ScratchDirectory();
        WriteFile(directory, "zav.nfo", file);
        StartSimulatedPc(OptionsFor(directory));
        LoadText();

        std::vector<std::string> expected = LinesByTheRule(file);
        for (int i = 0; i < 123; ++i) {
            ASSERT_EQ(Entry(i + 3), expected[i]) << "round " << round << ", file line " << i + 1;
        }
    }
}

TEST(LoadText, PassesOverALineOfAMegabyteInFewReads) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", std::string(1 << 20, 'z') + "\r\nnext\r\n");
    StartSimulatedPc(OptionsFor(directory));

    LoadText();

    EXPECT_EQ(Entry(4), "next");
    // The open, some 129 reads of 8 KB and the close (through a buffer of 128 bytes: over 8,000).
    EXPECT_LE(pc->dosServiceCount, 135u);
}

TEST(LoadText, FindsTheFileWhateverTheCaseOfItsName) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "ZAV.NFO", "upper\r\n");
    StartSimulatedPc(OptionsFor(directory));
    LoadText();
    // The file exists only under an upper-case name, so entry 3 holding its line shows it was
    // found and read.
    EXPECT_EQ(Entry(3), "upper");
}

// Every failure takes the same path: the two lines, exit code 1.
struct FailureCase {
    // arrange runs after a 200-line zav.nfo is written and before the machine starts, so it can
    // remove the file or set a failure in the options.
    const char* name;
    void (*arrange)(const std::string& directory, SimOptions& options);
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LoadTextFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(LoadTextFailures, WriteTheTwoLinesAndEndWithCodeOne) {
    std::string directory = ScratchDirectory();
    SimOptions options = OptionsFor(directory);
    WriteFile(directory, "zav.nfo", Lines(200));
    GetParam().arrange(directory, options);
    StartSimulatedPc(options);

    // LoadText must not return: every failure ends through ProgramExit with code 1, after the two
    // lines, and with no file left open.
    try {
        LoadText();
        FAIL() << "LoadText returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    EXPECT_EQ(std::string(pc->stdoutBytes, pc->stdoutLength),
              "ZAV.NFO not found!\r\nNext time get your files from a proper BBS!\r\n");
    EXPECT_EQ(pc->hostFile, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LoadTextFailures,
    testing::Values(
        FailureCase{"NoFile",
                    [](const std::string& d, SimOptions&) { std::remove((d + "/zav.nfo").c_str()); }},
        FailureCase{"DirectoryOfThatName",
                    [](const std::string& d, SimOptions&) {
                        // The file is removed first so only the directory named ZAV.NFO is left;
                        // the host shell runs mkdir, and the case fails at once if it does not
                        // succeed.
                        std::remove((d + "/zav.nfo").c_str());
                        std::string command = "mkdir " + d + "/ZAV.NFO";
                        ASSERT_EQ(std::system(command.c_str()), 0);
                    }},
        FailureCase{"OpenRefused", [](const std::string&, SimOptions& o) { o.openFails = true; }},
        FailureCase{"ReadFails", [](const std::string&, SimOptions& o) { o.readFailsAtByte = 300; }},
        FailureCase{"CloseFails", [](const std::string&, SimOptions& o) { o.closeFails = true; }},
        FailureCase{"CriticalErrorOnOpen",
                    [](const std::string&, SimOptions& o) { o.criticalErrorAtService = 1; }},
        FailureCase{"CriticalErrorOnARead",
                    [](const std::string&, SimOptions& o) { o.criticalErrorAtService = 3; }}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
