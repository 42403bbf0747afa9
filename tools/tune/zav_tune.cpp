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

// ---- dump ---------------------------------------------------------------------------------------

const char* const kNoteNames[16] = {"?-", "C#", "D-", "D#", "E-", "F-", "F#", "G-",
                                    "G#", "A-", "A#", "B-", "C-", "?-", "?-", "=="};

// "C#4 12 C20": note and octave, instrument, effect and parameter, as trackers show them.
std::string Cell(const ModuleEntry& entry) {
    char text[16];
    uint8_t note = NoteOf(entry.noteByte);
    uint8_t instrument = InstrumentOf(entry.noteByte, entry.instrumentEffect);
    uint8_t effect = EffectOf(entry.instrumentEffect);
    std::string noteText = "---";
    if (note == kKeyOffNote) {
        noteText = "OFF";
    } else if (entry.noteByte != 0) {
        // Octaves counted from C, as musicians do: note 12 of a block is the C above its B.
        unsigned octave = OctaveOf(entry.noteByte) + (note == kLastNote ? 1 : 0);
        noteText = std::string(kNoteNames[note]) + static_cast<char>('0' + octave);
    }
    std::string instrumentText = "--";
    if (entry.noteByte != 0 && instrument != 0) {
        std::snprintf(text, sizeof text, "%02u", instrument);
        instrumentText = text;
    }
    std::string effectText = "---";
    if (effect != 0) {
        std::snprintf(text, sizeof text, "%X%02X", effect, entry.parameter);
        effectText = text;
    }
    return noteText + " " + instrumentText + " " + effectText;
}

void DumpPattern(const ModulePattern& pattern) {
    std::printf("\npattern %u at 0x%04X\n", pattern.number, pattern.offset);
    std::printf("line");
    for (int channel = 0; channel < kChannelCount; ++channel) std::printf(" | ch%d       ", channel);
    std::printf("\n");
    const std::string empty = "--- -- ---";
    size_t next = 0;
    for (unsigned line = 0; line < kLinesPerPattern; ++line) {
        std::vector<std::string> cells(kChannelCount, empty);
        std::string more;
        if (next < pattern.lines.size() && (pattern.lines[next].lineByte & kLineNumberBits) == line) {
            std::vector<bool> used(kChannelCount, false);
            for (const ModuleEntry& entry : pattern.lines[next].entries) {
                unsigned channel = entry.channelByte & static_cast<uint8_t>(~kLastEntryFlag);
                if (channel < kChannelCount && !used[channel]) {
                    cells[channel] = Cell(entry);
                    used[channel] = true;
                } else {
                    more += "  +ch" + std::to_string(channel) + " " + Cell(entry);
                }
            }
            ++next;
        }
        std::printf(" %02u ", line);
        for (const std::string& cell : cells) std::printf(" | %s", cell.c_str());
        std::printf("%s\n", more.c_str());
    }
}

int Dump(const std::string& path, const std::vector<uint8_t>& bytes) {
    ModuleReport report = CheckModule(bytes.data(), bytes.size());
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    if (report.headerRead) {
        uint8_t flags = report.flags;
        std::printf("header: version 1.0, flags 0x%02X: speed %u, %s ticks per second, %s\n", flags,
                    flags & kFlagSpeedBits, (flags & kFlagSlowTempo) ? "18.2" : "50",
                    (flags & kFlagDescription) ? "with description" : "no description");
    }
    if (report.descriptionRead && (report.flags & kFlagDescription)) {
        std::printf("\ndescription (%zu bytes):\n  ", report.description.size());
        for (char c : report.description) {
            unsigned char byte = static_cast<unsigned char>(c);
            if (byte == 0x0D || byte == 0x0A) {
                std::printf("\n  ");
            } else if (byte >= 0x20 && byte < 0x7F) {
                std::putchar(c);
            } else {
                std::printf("\\x%02X", byte);
            }
        }
        std::printf("\n");
    }
    if (!report.instruments.empty()) {
        std::printf("\ninstruments (modulator/carrier):\n");
        for (const ModuleInstrument& i : report.instruments) {
            const uint8_t* d = i.data;
            std::printf("  %2u at 0x%04X: flags+mult %02X/%02X  level %02X/%02X  attack+decay %02X/%02X  "
                        "sustain+release %02X/%02X  wave %u/%u  feedback %u connection %s\n",
                        i.number, i.offset, d[kModulatorCharacterByte], d[kCarrierCharacterByte],
                        d[kModulatorLevelByte], d[kCarrierLevelByte], d[kModulatorAttackDecayByte],
                        d[kCarrierAttackDecayByte], d[kModulatorSustainReleaseByte],
                        d[kCarrierSustainReleaseByte], d[kModulatorWaveByte] & 3, d[kCarrierWaveByte] & 3,
                        (d[kConnectionByte] >> 1) & 7, (d[kConnectionByte] & 1) ? "additive" : "fm");
        }
    }
    if (report.orderRead) {
        std::printf("\norder list (%zu entries at 0x%04X):\n", report.order.size(), report.orderOffset + 1);
        for (size_t position = 0; position < report.order.size(); ++position) {
            uint8_t entry = report.order[position];
            if (entry & kJumpBit) {
                std::printf("  %3zu: jump to %u\n", position, entry & kJumpTargetBits);
            } else {
                std::printf("  %3zu: pattern %u\n", position, entry);
            }
        }
    }
    if (report.tableRead) {
        std::printf("\npattern offset table at 0x%04X:", report.patternTableOffset);
        for (unsigned i = 0; i < kPatternCount; ++i) {
            if (report.patternOffsets[i] != 0) std::printf(" %u@0x%04X", i, report.patternOffsets[i]);
        }
        std::printf("\n");
    }
    for (const ModulePattern& pattern : report.patterns) DumpPattern(pattern);
    if (!report.ok) {
        std::printf("\n%s: %s\n", path.c_str(), CheckFailureText(report).c_str());
        return 1;
    }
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
    if (command == "dump") return Dump(path, bytes);
    return Log(path, bytes, ticks);
}
