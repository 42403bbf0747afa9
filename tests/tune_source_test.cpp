// The tune source compiler: the bytes that sources give, and the faults it names.
#include <gtest/gtest.h>

#include <stdint.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/sim_helpers.h"
#include "tools/tune/module_check.h"
#include "tools/tune/tune_source.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Compiles a one-pattern tune around `rows` and gives the pattern's stored bytes.
Bytes PatternBytes(const std::string& rows) {
    // The source defines instruments 1 and 17, names channel 2 "bass" and orders pattern 0 alone,
    // so the rows under test all land in pattern 0 and may use the names lead, pad and bass.
    std::string source =
        "instrument 1 lead\n"
        "instrument 17 pad\n"
        "channel 2 bass\n"
        "order 0\n"
        "pattern 0\n" + rows;
    TuneResult result = CompileTune(source);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and so
    // only fit void functions; the empty result then fails the caller's comparison as well.
    EXPECT_TRUE(result.ok) << result.line << ": " << result.message;
    if (!result.ok) return Bytes();
    // header 18, two instruments 24, end 1, order length 1 + 1 entry, table 64
    const size_t patternStart = 18 + 24 + 1 + 2 + 64;
    // Pattern 0 is the only pattern, so everything from byte 109 (18 + 24 + 1 + 2 + 64) to the end
    // is its line and entry data.
    return Bytes(result.module.begin() + patternStart, result.module.end());
}

// Checks every section in order: signature and version, flags, description text, instruments,
// order list, the 64-byte pattern offset table and the pattern data.
TEST(TuneSource, AWholeModuleIsLaidOutSectionBySection) {
    TuneResult result = CompileTune(
        "# a comment line\n"
        "speed 6   # ticks per line\n"
        "ticks 18.2\n"
        "text \"Hi\"\n"
        "text \"ZAV\"\n"
        "instrument 3 organ\n"
        "  modulator tremolo vibrato hold ksr mult 2 ksl 1 level 33 attack 10 decay 4\n"
        "  modulator sustain 5 release 6 wave halfsine\n"
        "  carrier mult 15 ksl 3 level 0 attack 15 decay 1 sustain 2 release 3 wave pulse\n"
        "  feedback 5 connection additive\n"
        "order 1 0 jump 1\n"
        "pattern 1 \"verse\"\n"
        "  0  0 C-4 organ\n"
        "  0  8 --- vol 20\n"
        "  63 4 off\n"
        "pattern 0\n");
    ASSERT_TRUE(result.ok) << result.line << ": " << result.message;
    // Flags 0xC6 set bit 7 for a description, bit 6 for 18.2 Hz and speed 6 in the low five bits;
    // the two text lines join with a newline and end with a zero; the order list is its length 3,
    // patterns 1 and 0, then 0x81 for the jump to position 1.
    Bytes expected = {'R', 'A', 'D', ' ', 'b', 'y', ' ', 'Z', 'A', 'V', ' ', 't', 'e', 'a', 'm', '!',
                      0x10, 0xC6,                   // version; description, 18.2 Hz, speed 6
                      'H', 'i', '\n', 'Z', 'A', 'V', 0x00,
                      3,                            // instrument 3: carrier first in each pair
                      0x0F, 0xF2, 0xC0, 0x61, 0xF1, 0xA4, 0x23, 0x56, 0x0B, 0x03, 0x01,
                      0x00,                         // end of the instruments
                      3, 1, 0, 0x81};               // order list
    // Two bytes per pattern, low byte first: pattern 1's offset is the 42 bytes before the table
    // plus the 64-byte table, 106, which fits in the low byte at index 2.
    Bytes table(64, 0);
    size_t pattern1 = expected.size() + 64;
    table[2] = static_cast<uint8_t>(pattern1);      // pattern 0 holds nothing: offset 0
    expected.insert(expected.end(), table.begin(), table.end());
    Bytes pattern = {0x00, 0x00, 0x3C, 0x30, 0x88, 0x00, 0x0C, 20,  // line 0: two entries
                     0xBF, 0x84, 0x0F, 0x00};                       // line 63, the last
    expected.insert(expected.end(), pattern.begin(), pattern.end());
    EXPECT_EQ(result.module, expected);
}

// Each row compiles alone, so its line byte and channel byte both carry bit 7 as last. Notes keep
// the octave in the high nibble and 1 to 12 (C# to C) in the low one, so C-4 is 0x3C, and 0x0F is
// 'off'. The third byte holds the instrument's low nibble above the effect number. Volslide and
// portavol store a fall as its size and a rise as 50 plus it: -5 gives 5, +5 gives 55, 128 gives
// 178.
TEST(TuneSource, RowsGiveTheirEntryBytes) {
    struct Case {
        const char* row;
        Bytes bytes;  // line byte, then the entry
    } cases[] = {
        {"0 0 C#4", {0x80, 0x80, 0x41, 0x00}},
        {"0 0 Db4", {0x80, 0x80, 0x41, 0x00}},
        {"5 bass C-4 lead", {0x85, 0x82, 0x3C, 0x10}},     // C is note 12 of the block below
        {"0 8 B-7 pad", {0x80, 0x88, 0xFB, 0x10}},         // instrument 17: bit 4 in the note byte
        {"0 0 C#0", {0x80, 0x80, 0x01, 0x00}},
        {"0 0 C-8", {0x80, 0x80, 0x7C, 0x00}},
        {"0 0 off 17", {0x80, 0x80, 0x8F, 0x10}},
        {"0 0 Bb3 1 vol 63", {0x80, 0x80, 0x3A, 0x1C, 63}},
        {"0 0 --- porta 0", {0x80, 0x80, 0x00, 0x03, 0}},
        {"0 0 E-4 porta 127", {0x80, 0x80, 0x44, 0x03, 127}},
        {"0 0 --- up 127", {0x80, 0x80, 0x00, 0x01, 127}},
        {"0 0 --- down 1", {0x80, 0x80, 0x00, 0x02, 1}},
        {"0 0 --- volslide -5", {0x80, 0x80, 0x00, 0x0A, 5}},   // quieter: below 50
        {"0 0 --- volslide +5", {0x80, 0x80, 0x00, 0x0A, 55}},  // louder: 50 up
        {"0 0 --- portavol 128", {0x80, 0x80, 0x00, 0x05, 178}},
        {"0 0 --- portavol -49", {0x80, 0x80, 0x00, 0x05, 49}},
        {"0 0 --- break 63", {0x80, 0x80, 0x00, 0x0D, 63}},
        {"0 0 --- speed 0", {0x80, 0x80, 0x00, 0x0F, 0}},
        {"0 0 G-2\n0 1 --- speed 3\n9 0 A-2", {0x00, 0x00, 0x27, 0x00, 0x81, 0x00, 0x0F, 3,
                                               0x89, 0x80, 0x29, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(PatternBytes(std::string(c.row) + "\n"), c.bytes) << c.row;
}

// Without a speed line the flags hold speed 4, and speed 0 is accepted. Sizes count the 18-byte
// header, the instruments' end byte, an order list of one entry and the table, plus one byte once
// any text line is given, even an empty one.
TEST(TuneSource, HeaderFlags) {
    struct Case {
        const char* source;
        uint8_t flags;
        size_t size;  // an empty description is its zero byte
    } cases[] = {
        {"order 0\npattern 0\n", 0x04, 18 + 1 + 2 + 64},
        {"speed 31\nticks 50\norder 0\npattern 0\n", 0x1F, 18 + 1 + 2 + 64},
        {"speed 0\nticks 18.2\ntext \"\"\norder 0\npattern 0\n", 0xC0, 18 + 1 + 1 + 2 + 64},
    };
    for (const Case& c : cases) {
        TuneResult result = CompileTune(c.source);
        ASSERT_TRUE(result.ok) << c.source << result.message;
        EXPECT_EQ(result.module[17], c.flags) << c.source;
        EXPECT_EQ(result.module.size(), c.size) << c.source;
    }
}

TEST(TuneSource, FaultsNameTheLineAndTheRule) {
    const std::string head = "instrument 1 lead\norder 0\npattern 0\n";  // rows start on line 4
    struct Case {
        std::string source;
        int line;
        const char* says;
    };
    std::vector<Case> cases = {
        {head + "0 0 H-4", 4, "unknown note 'H-4'"},
        {head + "0 0 C-0", 4, "unknown note 'C-0'"},
        {head + "0 0 C#8", 4, "unknown note 'C#8'"},
        {head + "0 0 C-4 2", 4, "instrument 2 is not defined"},
        {head + "0 0 C-4 32", 4, "instrument must be 1 to 31, not 32"},
        {head + "0 0 C-4 piano", 4, "unknown instrument 'piano'"},
        {"instrument 0\n", 1, "instrument must be 1 to 31, not 0"},
        {"instrument 1\ninstrument 1\n", 2, "instrument 1 is defined twice"},
        {head + "0 0 --- vol 64", 4, "effect parameter out of range: vol must be 0 to 63, not 64"},
        {head + "0 0 --- break 64", 4, "break must be 0 to 63"},
        {head + "0 0 --- porta 128", 4, "porta must be 0 to 127"},
        {head + "0 0 --- volslide -50", 4, "volslide must be -49 to 128"},
        {head + "0 0 --- up 0", 4, "up must be 1 to 127"},
        {head + "0 0 --- vol", 4, "vol needs a value"},
        {head + "0 0 --- wobble 3", 4, "unknown effect 'wobble'"},
        {head + "8 0 C-4\n7 0 C-4", 5, "line numbers out of order: 7 after 8"},
        {head + "64 0 C-4", 4, "line number must be 0 to 63, not 64"},
        {head + "0 9 C-4", 4, "channel must be 0 to 8, not 9"},
        {head + "0 drums C-4", 4, "unknown channel 'drums'"},
        {head + "0 0 --- lead", 4, "an instrument is loaded only with a note or 'off'"},
        {head + "0 0 off porta 3", 4, "porta needs a note"},
        {head + "0 0 C-4 lead porta 3", 4, "porta with a note only sets the target"},
        {head + "0 0 ---", 4, "the row does nothing"},
        {head + "0 0 C-4 lead vol 3 extra", 4, "unexpected 'extra'"},
        {head + "note 0 C-4", 4, "unknown word 'note'"},
        {"instrument 1\n  carrier level 64\n", 2, "level must be 0 to 63, not 64"},
        {"instrument 1\n  carrier wave square\n", 2, "unknown wave 'square'"},
        {"instrument 1\n  modulator loud 3\n", 2, "unknown operator field 'loud'"},
        {"instrument 1\n  feedback 8\n", 2, "feedback must be 0 to 7, not 8"},
        {"instrument 1\n  connection serial\n", 2, "connection is 'fm' or 'additive'"},
        {"speed 32\n", 1, "speed must be 0 to 31, not 32"},
        {"ticks 60\n", 1, "write 'ticks 50' or 'ticks 18.2'"},
        {"text \"open\n", 1, "no closing quote"},
        {"channel 1 a\nchannel 2 a\n", 2, "channel name 'a' is already used"},
        {"pattern 0\n", 0, "no order list"},
        {"order jump 0\npattern 0\n", 1, "must start with a pattern"},
        {"order 0 jump 2\npattern 0\n", 1, "jump to position 2 is beyond the order list"},
        {"order 0 jump 2 jump 1\npattern 0\n", 1, "go round in a cycle"},
        {"order 0 5\npattern 0\n", 1, "pattern 5 is in the order list but not defined"},
        {"order 0\norder 0\n", 2, "the order list is given twice"},
        {"order 0\npattern 0\n0 0 C-4\n\x01", 4, "control character"},
    };
    // There are 32 patterns of 64 lines, each line with nine four-byte 'C-4 vol 1' entries: 37
    // bytes a line, 2368 a pattern and 75776 in all. With the 85 bytes of header, end byte, order
    // list and table, the module comes to 75861.
    std::string huge = "order 0\n";
    for (int pattern = 0; pattern < 32; ++pattern) {
        huge += "pattern " + std::to_string(pattern) + "\n";
        for (int line = 0; line < 64; ++line)
            for (int channel = 0; channel < 9; ++channel)
                huge += std::to_string(line) + " " + std::to_string(channel) + " C-4 vol 1\n";
    }
    cases.push_back({huge, 0, "the module would be 75861 bytes; it must fit in 65535"});
    for (const Case& c : cases) {
        TuneResult result = CompileTune(c.source);
        EXPECT_FALSE(result.ok) << c.source.substr(0, 200);
        EXPECT_EQ(result.line, c.line) << c.source;
        EXPECT_NE(result.message.find(c.says), std::string::npos)
            << c.source.substr(0, 200) << "\ngave: " << result.message;
        EXPECT_TRUE(result.module.empty());
    }
}

// Mutations of the carried tune's source, and plain noise: every source either fails with a
// line named or gives a module the checker accepts.
TEST(TuneSource, AnySourceGivesACheckedModuleOrAFault) {
    // ZAV_SOURCE_DIR is a string literal joined to the path at compile time; binary mode reads the
    // tune's bytes unaltered.
    std::ifstream in(ZAV_SOURCE_DIR "/assets/zav.tune", std::ios::binary);
    const std::string tune((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(tune.empty());
    const char* pieces[] = {" ", "\n", "#", "\"", "-", "+", "0", "9", "63", "64", "255", "C#", "off",
                            "---", "porta", "break", "jump", "order 0", "pattern 31", "instrument"};
    // A fixed seed makes every run try the same 3000 sources, so a failure repeats.
    std::mt19937 random(20261212);
    int compiled = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string source = tune;
        // Every tenth round replaces the tune with up to 399 random bytes, control characters and
        // unmatched quotes included.
        if (round % 10 == 9) {  // noise
            source.resize(random() % 400);
            for (char& c : source) c = static_cast<char>(random());
        } else {
            // One to three edits, each overwriting up to seven characters at a random place with a
            // piece, or deleting them one time in four; std::min keeps the replaced span inside
            // the string.
            for (int edits = 1 + random() % 3; edits > 0; --edits) {
                size_t at = random() % source.size();
                size_t length = random() % 8;
                std::string piece = pieces[random() % (sizeof pieces / sizeof *pieces)];
                source.replace(at, std::min(length, source.size() - at), random() % 4 ? piece : "");
            }
        }
        TuneResult result = CompileTune(source);
        // A rejected source passes as long as it says why.
        if (!result.ok) {
            EXPECT_FALSE(result.message.empty());
            continue;
        }
        ++compiled;
        // Whatever the compiler accepts must also pass CheckModule; on failure the source is
        // printed so the case can be rerun.
        ModuleReport report = CheckModule(result.module.data(), result.module.size());
        ASSERT_TRUE(report.ok) << CheckFailureText(report) << "\n" << source;
    }
    // Guards against mutations so destructive that the checker is hardly ever reached.
    EXPECT_GT(compiled, 100) << "the mutations should leave many sources valid";
}

}  // namespace

namespace {

// Runs the zav-compose binary with a directory as its input and expects a normal exit with status
// 1 and a message containing 'cannot read'.
TEST(ZavCompose, AFolderGivenAsTheSourceIsAClearErrorNotACrash) {
    std::string folder = ScratchDirectory();
    // 2>&1 sends the tool's error output into the pipe read below.
    std::string command =
        std::string(ZAV_BINARY_DIR) + "/zav-compose " + folder + " -o " + folder + "/out.rad 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // Zero-filled and read with one byte to spare, at most 511 bytes of output are examined.
    char text[512] = {};
    size_t length = fread(text, 1, sizeof text - 1, pipe);
    // pclose returns the wait status for WIFEXITED and WEXITSTATUS; a process killed by a signal
    // would fail WIFEXITED.
    int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(std::string(text, length).find("cannot read"), std::string::npos);
}

}  // namespace
