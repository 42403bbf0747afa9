// zav-tune: a module tool for tune authors.
//   zav-tune check FILE           checks a RAD 1.0 module against every limit of the format and the
//                                 framing of its pattern data; exit 0 with a one-line summary, or
//                                 exit 1 with the offset and the rule broken
//   zav-tune dump FILE            a readable listing: header, description, instruments, order list
//                                 and every pattern as 64 lines by channel
//   zav-tune log FILE --ticks N   the player's register writes for the module, from the same player
//                                 code as ZAV.COM: "0 RR VV" for those of the set-up, then "T RR VV"
//                                 for those of the T-th tick; "result N" after a refused set-up
// Exit 2 on bad usage or an unreadable file.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/pc_hardware.h"
#include "player/module_format.h"
#include "player/player.h"
#include "tools/tune/module_check.h"
#include "tools/tune/module_dump.h"
#include "tools/tune/player_machine.h"
#include "tools/tune/read_file.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zav-tune check FILE\n"
                 "       zav-tune dump FILE\n"
                 "       zav-tune log FILE --ticks N\n");
    return 2;
}

// ---- check ------------------------------------------------------------------------------------

int Check(const std::string& path, const std::vector<uint8_t>& bytes) {
    ModuleReport report = CheckModule(bytes.data(), bytes.size());
    if (!report.ok) {
        std::printf("%s: %s\n", path.c_str(), CheckFailureText(report).c_str());
        return 1;
    }
    std::printf("%s: %s\n", path.c_str(), CheckSummaryText(report).c_str());
    return 0;
}

// ---- log ----------------------------------------------------------------------------------------

unsigned long currentTick;

void PrintWrite(uint8_t reg, uint8_t value) { std::printf("%lu %02x %02x\n", currentTick, reg, value); }

int Log(const std::string& path, std::vector<uint8_t> bytes, unsigned long ticks) {
    ModuleReport report = CheckModule(bytes.data(), bytes.size());
    if (!report.ok) {
        std::fprintf(stderr, "zav-tune: warning: %s: %s; played as it is\n", path.c_str(),
                     CheckFailureText(report).c_str());
    }
    // The player reaches the module through 16-bit offsets: with 64 KiB behind its first byte,
    // even a module that fails the check is never read outside the buffer.
    bytes.resize(0x10000, 0);
    InstallTimer();  // as the program does; no interrupt comes here, the ticks are counted below
    oplWriteSink = PrintWrite;
    currentTick = 0;
    uint8_t result = SetupModule(bytes.data());
    if (result != kSetupPlaying) {
        std::printf("result %u\n", result);
        return 1;
    }
    for (currentTick = 1; currentTick <= ticks; ++currentTick) TickPlayer();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string command = argv[1];
    std::string path = argv[2];
    unsigned long ticks = 0;
    if (command == "log") {
        if (argc != 5 || std::strcmp(argv[3], "--ticks") != 0) return Usage();
        // strtoul takes "-1" as the largest count there is, and clips what it cannot hold: both
        // would run the player for ever instead of saying that the count is wrong.
        char* end = nullptr;
        errno = 0;
        ticks = std::strtoul(argv[4], &end, 10);
        if (!std::isdigit(static_cast<unsigned char>(argv[4][0])) || *end != 0 || errno == ERANGE) {
            return Usage();
        }
    } else if (argc != 3 || (command != "check" && command != "dump")) {
        return Usage();
    }
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) {
        std::fprintf(stderr, "zav-tune: cannot read %s\n", path.c_str());
        return 2;
    }
    if (command == "check") return Check(path, bytes);
    if (command == "dump") return DumpModule(stdout, path, bytes);
    return Log(path, bytes, ticks);
}
