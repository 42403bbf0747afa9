// The module checker of zav-tune: every limit of the format and the framing of the pattern data,
// and the tool's commands as tune authors and the build use them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/sim_helpers.h"
#include "tools/tune/module_builder.h"
#include "tools/tune/module_check.h"

namespace {

// Header 0-17, description "hi" 18-20, instrument 1 at 21-32, list end 33, order length 34,
// order 35-37, table 38-101, pattern 0 at 102-113 (line 63 at 110), pattern 1 at 114-118.
TestModule ValidModule() {
    // Each case below spoils a fresh build of this module, so the offsets in the layout comment
    // above are the offsets those cases name.
    TestModule module;
    module.flags = 0x84;
    module.description = "hi";
    module.instruments = {{1, CountingInstrument(1)}};
    // The third entry, 0x81, has the jump bit set and jumps to position 1; this is the 1 jump the
    // summary counts, and writing 0x82 at 36 makes positions 1 and 2 jump to each other.
    module.order = {0, 1, 0x81};
    module.patterns[0] = {{0, {{0, 0x41, 0x1C, 40}, {8, 0x8C, 0x00, 0}}}, {63, {{1, 0x0F, 0x00, 0}}}};
    module.patterns[1] = {{3, {{2, 0x00, 0x0D, 0}}}};
    return module;
}

ModuleReport Check(const std::vector<uint8_t>& bytes) { return CheckModule(bytes.data(), bytes.size()); }

TEST(ModuleCheck, AcceptsAValidModuleAndSummarisesIt) {
    std::vector<uint8_t> bytes = ValidModule().Build();
    ModuleReport report = Check(bytes);
    ASSERT_TRUE(report.ok) << CheckFailureText(report);
    // The 119 bytes are pattern 1 ending at offset 118, plus one.
    EXPECT_EQ(CheckSummaryText(report),
              "RAD 1.0 module of 119 bytes: speed 4, 50 Hz, description of 2 bytes, 1 instruments, "
              "3 order entries (1 jumps), 2 patterns with 3 stored lines and 4 channel entries");
}

TEST(ModuleCheck, NamesTheOffsetAndTheRuleOfEveryBrokenLimit) {
    struct Case {
        std::function<void(std::vector<uint8_t>&)> spoil;
        uint32_t offset;
        const char* rule;
    } cases[] = {
        {[](std::vector<uint8_t>& m) { m.resize(10); }, 0, "the 18-byte header runs past the end"},
        {[](std::vector<uint8_t>& m) { m[0] = 'r'; }, 0, "signature"},
        {[](std::vector<uint8_t>& m) { m[16] = 0x20; }, 16, "version 0x20 is not 0x10"},
        {[](std::vector<uint8_t>& m) { m.resize(20); }, 18, "description, without its closing 0 byte"},
        {[](std::vector<uint8_t>& m) { m[21] = 32; }, 21, "instrument number 32 is above 31"},
        {[](std::vector<uint8_t>& m) { m.resize(30); }, 22, "data of instrument 1 runs past the end"},
        {[](std::vector<uint8_t>& m) { m[34] = 0; }, 34, "order length is 0"},
        {[](std::vector<uint8_t>& m) { m[35] = 0x81; }, 35, "position 0 is a jump"},
        {[](std::vector<uint8_t>& m) { m[36] = 32; }, 36, "names pattern 32"},
        {[](std::vector<uint8_t>& m) { m[37] = 0x83; }, 37, "jumps to 3, not below the order length 3"},
        {[](std::vector<uint8_t>& m) { m[36] = 0x82; }, 36, "cycle of jumps"},
        {[](std::vector<uint8_t>& m) { m.resize(90); }, 38, "64-byte pattern offset table runs past"},
        {[](std::vector<uint8_t>& m) { m[40] = 200; }, 200, "pattern 1: a line byte runs past the end"},
        {[](std::vector<uint8_t>& m) { m[110] = 0xC0; }, 110, "line number 64 is above 63"},
        {[](std::vector<uint8_t>& m) { m[110] = 0x80; }, 110, "line 0 does not come after line 0"},
        {[](std::vector<uint8_t>& m) { m[107] = 0x89; }, 107, "channel 9 is above 8"},
        {[](std::vector<uint8_t>& m) { m[107] = 0x98; }, 107, "channel byte 0x98 has bits 4-6 set"},
        {[](std::vector<uint8_t>& m) { m[108] = 0x8D; }, 108, "note 13 does not exist"},
        {[](std::vector<uint8_t>& m) { m[108] = 0x80; }, 108, "note 0; only a note byte of 0"},
        {[](std::vector<uint8_t>& m) { m[110] = 0x3F; }, 110, "line 63 lacks the last-line flag"},
        {[](std::vector<uint8_t>& m) { m[114] = 0x03; }, 119, "pattern 1: a line byte runs past the end"},
        {[](std::vector<uint8_t>& m) { m.resize(117); }, 115, "pattern 1 line 3: a channel entry runs past"},
        {[](std::vector<uint8_t>& m) { m.pop_back(); }, 118, "the parameter byte runs past the end"},
    };
    // A fresh build for each case keeps one spoil from hiding another.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = ValidModule().Build();
        c.spoil(bytes);
        ModuleReport report = Check(bytes);
        EXPECT_FALSE(report.ok) << c.rule;
        // The offset must match exactly. For example, writing 200 into the table entry of pattern
        // 1 at 40 sends the checker to offset 200 of a 119-byte module, and 200 is reported.
        // Clearing the last-line flag of pattern 1's only line byte at 114 makes the checker look
        // for another line byte at 119, the end.
        EXPECT_EQ(report.errorOffset, c.offset) << c.rule << ": " << report.rule;
        // A substring search, so each case names only the part of the message that matters.
        EXPECT_NE(report.rule.find(c.rule), std::string::npos) << "wanted \"" << c.rule << "\", got " << report.rule;
    }
}

TEST(ModuleCheck, RefusesDataOutOfTheReachOf16BitOffsets) {
    TestModule module;
    module.patterns[0] = {{0, {{0, 0x41, 0x00, 0}}}};
    std::vector<uint8_t> bytes = module.Build();
    // The pattern's four bytes then lie at 0xFFFE to 0x10001: the buffer holds all of them, but
    // the last two cannot be reached by a 16-bit offset.
    size_t start = 0x10000 - 2;  // the pattern moved to the last two bytes below 64 KiB
    std::vector<uint8_t> pattern(bytes.end() - 4, bytes.end());
    bytes.resize(start, 0);
    bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    // Low byte first: 0xFE, then 0xFF at 22.
    bytes[21] = static_cast<uint8_t>(start);  // the table starts at 21
    bytes[22] = static_cast<uint8_t>(start >> 8);
    ModuleReport report = Check(bytes);
    EXPECT_FALSE(report.ok);
    // The refusal must name the 16-bit limit, since the bytes themselves do not run past the end
    // of the buffer.
    EXPECT_NE(report.rule.find("past offset 0xFFFF"), std::string::npos) << report.rule;
}

// ---- The command --------------------------------------------------------------------------------

struct CommandResult {
    int exitCode;
    std::string out;
};

CommandResult RunTool(const std::string& arguments) {
    // Standard error is discarded, so out holds only what the tool writes to standard output.
    std::string command = std::string(ZAV_BINARY_DIR) + "/zav-tune " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    CommandResult result{-1, ""};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    // -1 stands for a tool that did not exit normally, for example one killed by a signal; no exit
    // code of the tool can be mistaken for it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string WriteModule(const std::vector<uint8_t>& bytes) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "T.RAD", std::string(bytes.begin(), bytes.end()));
    // The full path of the written file, as given to the tool on its command line.
    return directory + "/T.RAD";
}

TEST(ZavTune, ChecksDumpsAndLogsTheRegisterWritesOfEachTick) {
    TestModule module;
    module.flags = 0x02;
    module.instruments = {{1, CountingInstrument(0x10)}};
    module.patterns[0] = {{0, {{3, 0x29, 0x11, 1}}}};  // A at block 2, instrument 1, slide up by 1
    std::string path = WriteModule(module.Build());

    CommandResult check = RunTool("check " + path);
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_NE(check.out.find("RAD 1.0 module of"), std::string::npos);

    CommandResult dump = RunTool("dump " + path);
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.out.find(" 00  | --- -- --- | --- -- --- | --- -- --- | A-2 01 101 |"), std::string::npos)
        << dump.out;

    CommandResult log = RunTool("log " + path + " --ticks 3");
    EXPECT_EQ(log.exitCode, 0);
    std::string setup;
    // Every expected log begins with the writes of StopMusicWrites, each as a tick-0 line in
    // lowercase hex, then the three further tick-0 lines appended below.
    for (const ChipWrite& write : StopMusicWrites()) {
        char line[16];
        std::snprintf(line, sizeof line, "0 %02x %02x\n", write.reg, write.value);
        setup += line;
    }
    setup += "0 01 20\n0 08 00\n0 bd 00\n";
    EXPECT_EQ(log.out, setup +
                           // tick 1: key off, instrument 1 on channel 3 (operators 0x08/0x0B), key on at
                           // F-number 577 (0x241) in block 2, then the slide's first step to 578
                           "1 b3 00\n1 28 11\n1 2b 10\n1 48 13\n1 4b 12\n1 68 15\n1 6b 14\n1 88 17\n"
                           "1 8b 16\n1 e8 1a\n1 eb 19\n1 c3 18\n1 a3 41\n1 b3 2a\n1 b3 2a\n1 a3 42\n"
                           // tick 2 counts down and slides on; tick 3 reads the empty line 1
                           "2 b3 2a\n2 a3 43\n");

    std::vector<uint8_t> refused = module.Build();
    refused[16] = 0x11;
    // The version byte 0x11 is refused. The log then holds the same tick-0 writes, followed by a
    // result line and no tick lines.
    CommandResult refusedLog = RunTool("log " + WriteModule(refused) + " --ticks 3");
    EXPECT_EQ(refusedLog.out, setup + "result 3\n");
    // For check, a refused module gives exit code 1, while a path that cannot be read gives 2
    // below.
    EXPECT_EQ(RunTool("check " + WriteModule(refused)).exitCode, 1);

    for (const char* count : {"-1", "18446744073709551616", "x"}) {  // usage, not endless ticks
        CommandResult bad = RunTool("log " + path + " --ticks " + count);
        // A tick count that is negative, beyond 64 bits or not a number must give the usage code
        // 2, with nothing written to standard output.
        EXPECT_EQ(bad.exitCode, 2) << count;
        EXPECT_EQ(bad.out, "") << count;
    }
    EXPECT_EQ(RunTool("check " + ScratchDirectory()).exitCode, 2) << "a folder cannot be read: no crash";
}

}  // namespace
