// zav-sim: runs the program on the simulated PC. It passes the program's standard output through
// and exits with the program's exit code (124 when the run was still going at --max-seconds).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/sim/key_script.h"
#include "machine/sim/pc.h"
#include "machine/sim/run.h"

namespace {

// Exits with 2, so a bad option or a missing value ends everything before the program is
// simulated.
void Usage() {
    std::fprintf(stderr,
                 "usage: zav-sim [--dir DIR] [--max-seconds N] [--report] [--log-opl FILE]\n"
                 "               [--keys FILE] [--log-scroll FILE] [--screen FILE]\n"
                 "               [--pc round|386sx20|fast] [--port-ns N] [--status-read-ns N]\n"
                 "  --dir DIR          the current directory of the run (default .)\n"
                 "  --max-seconds N    virtual seconds before the run is stopped (default 120)\n"
                 "  --report           tell on standard error what the run did\n"
                 "  --log-opl FILE     write every OPL2 register write: <virtual us> <register> <value>\n"
                 "  --keys FILE        key events, one a line: <ms> down|up <key>; key is esc, enter,\n"
                 "                     up, down, pgup, pgdn, kp8, kp2, kp9, kp3, a-z or a hex scan code\n"
                 "                     (0x2a; 0xe0nn for the cursor block); ms from program start\n"
                 "  --log-scroll FILE  one line per write of CRT register 08h: <virtual us> <frame>\n"
                 "                     <start address> <preset row scan>, decimal\n"
                 "  --screen FILE      the 25 rows on screen at the end, code page 437 as UTF-8\n"
                 "  --pc NAME          what things cost: round figures (default), a 386SX-20 as\n"
                 "                     measured in DOSBox at 3000 cycles, or a fast PC\n"
                 "  --port-ns N        virtual nanoseconds one port access takes (after --pc)\n"
                 "  --status-read-ns N the same for a read of the VGA's input status\n");
    std::exit(2);
}

void Report(const SimRun& run) {
    // Read after the run, so these are the timer and keyboard vectors as the run left them.
    FarPointer timer = GetInterruptVectorDirect(0x08);
    FarPointer keyboard = GetInterruptVectorDirect(0x09);
    std::fprintf(stderr, "zav-sim: exit code %d after %.3f virtual seconds\n", run.exitCode,
                 pc->timeNs / 1e9);
    std::fprintf(stderr, "zav-sim: interrupt 08h %04X:%04X, 09h %04X:%04X; BIOS ticks %u\n",
                 timer.segment, timer.offset, keyboard.segment, keyboard.offset, BiosTickCount());
    std::fprintf(stderr, "zav-sim: %u port writes, %u DOS services, %u bytes on standard output\n",
                 pc->portWriteCount, pc->dosServiceCount, pc->stdoutLength);
    ReportScrolling(stderr);
}

// The whole file is read before parsing; an unreadable file reports "cannot read it" without a
// parse, a bad one the parser's reason, both after the file's name.
bool ReadKeyScript(const std::string& path, std::vector<KeyEvent>* keys) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    if (!file) error = "cannot read it";
    if (error.empty() && ParseKeyScript(text.str(), keys, &error)) return true;
    std::fprintf(stderr, "zav-sim: %s: %s\n", path.c_str(), error.c_str());
    return false;
}

bool WriteScreen(const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    file << ScreenText();
    file.close();
    // Checked after close, so a failed open, write or final flush all show in the stream's state.
    return static_cast<bool>(file);
}

bool WriteScrollLogTo(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    WriteScrollLog(file);
    // fclose returns 0 only on success, so a failed final write of buffered output is caught here.
    return std::fclose(file) == 0;
}

// One line per OPL2 register write: virtual microseconds, register and value in hex.
bool WriteOplLog(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    for (uint32_t i = 0; i < pc->opl.writeCount; ++i) {
        const Opl2Write& write = pc->opl.writes[i];
        // Nanoseconds truncate to microseconds: a write at 1,234,567 ns prints as 1234.
        std::fprintf(file, "%llu %02x %02x\n", static_cast<unsigned long long>(write.timeNs / 1000),
                     write.reg, write.value);
    }
    // A log that reached kMaxOplWrites is still written as it stands; the warning is the only
    // sign, and the return value still depends only on closing the file.
    if (pc->opl.writeCount == kMaxOplWrites) {
        std::fprintf(stderr, "zav-sim: the OPL2 log holds only the first %u register writes\n",
                     kMaxOplWrites);
    }
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    bool report = false;
    std::string oplLogPath;
    std::string scrollLogPath;
    std::string screenPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option; a last option without its value goes to Usage.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        if (arg == "--dir") {
            options.directory = value();
        } else if (arg == "--max-seconds") {
            options.maxSeconds = std::atof(value());
        } else if (arg == "--report") {
            report = true;
        } else if (arg == "--log-opl") {
            oplLogPath = value();
        } else if (arg == "--keys") {
            // The key script is read and parsed where its option appears, so a bad script exits
            // with 2 before the options after it are looked at.
            if (!ReadKeyScript(value(), &options.keys)) return 2;
        } else if (arg == "--log-scroll") {
            scrollLogPath = value();
        } else if (arg == "--screen") {
            screenPath = value();
        } else if (arg == "--pc") {
            // --pc replaces the whole cost table, so --port-ns or --status-read-ns given before it
            // are lost; given after it, they adjust the chosen table.
            std::string name = value();
            if (name == "round") {
                options.costs = kRoundCosts;
            } else if (name == "386sx20") {
                options.costs = k386Sx20Costs;
            } else if (name == "fast") {
                options.costs = kFastPcCosts;
            } else {
                Usage();
            }
        } else if (arg == "--port-ns") {
            options.costs.portAccessNs = std::strtoull(value(), nullptr, 10);
        } else if (arg == "--status-read-ns") {
            options.costs.statusReadNs = std::strtoull(value(), nullptr, 10);
        } else {
            Usage();
        }
    }
    SimRun run = RunProgram(options);
    // The program's output is passed through first, even when the run failed, and flushed so it
    // comes out before any message on standard error.
    std::fwrite(pc->stdoutBytes, 1, pc->stdoutLength, stdout);
    std::fflush(stdout);
    // A simulation failure exits with 125 at once, so neither the report nor any log or screen
    // file is written.
    if (!run.failure.empty()) {
        std::fprintf(stderr, "zav-sim: %s\n", run.failure.c_str());
        return 125;
    }
    // The report and files come only after a run that did not fail; each file that cannot be
    // written also exits with 125.
    if (report) Report(run);
    if (!oplLogPath.empty() && !WriteOplLog(oplLogPath)) {
        std::fprintf(stderr, "zav-sim: cannot write %s\n", oplLogPath.c_str());
        return 125;
    }
    if (!scrollLogPath.empty() && !WriteScrollLogTo(scrollLogPath)) {
        std::fprintf(stderr, "zav-sim: cannot write %s\n", scrollLogPath.c_str());
        return 125;
    }
    if (!screenPath.empty() && !WriteScreen(screenPath)) {
        std::fprintf(stderr, "zav-sim: cannot write %s\n", screenPath.c_str());
        return 125;
    }
    // Only when every requested output was written does the program's own exit code come through.
    return run.exitCode;
}
