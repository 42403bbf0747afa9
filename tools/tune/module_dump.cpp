// `zav-tune dump`: a readable listing of a RAD 1.0 module, as trackers show it.
#include "tools/tune/module_dump.h"

#include <string>

#include "machine/pc_hardware.h"
#include "player/module_format.h"
#include "tools/tune/module_check.h"

namespace {

// Indexed by the note field of the note byte. Entry 12 is the C that ends a block, and entries 0,
// 13 and 14 are placeholders for note values the checker rejects.
const char* const kNoteNames[16] = {"?-", "C#", "D-", "D#", "E-", "F-", "F#", "G-",
                                    "G#", "A-", "A#", "B-", "C-", "?-", "?-", "=="};

// "C#4 12 C20": note and octave, instrument, effect and parameter, as trackers show them.
std::string Cell(const ModuleEntry& entry) {
    // Sixteen bytes is enough for "%02u" of an instrument number and for "%X%02X" of an effect
    // with its parameter.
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
    // The instrument is shown only on an entry that has a note byte. When the note byte is 0, the
    // instrument column stays "--".
    if (entry.noteByte != 0 && instrument != 0) {
        std::snprintf(text, sizeof text, "%02u", instrument);
        instrumentText = text;
    }
    std::string effectText = "---";
    if (effect != 0) {
        // One hex digit for the effect and two for the parameter: effect 0xC with parameter 0x20
        // prints as "C20".
        std::snprintf(text, sizeof text, "%X%02X", effect, entry.parameter);
        effectText = text;
    }
    return noteText + " " + instrumentText + " " + effectText;
}

// Prints all kLinesPerPattern lines, walking the stored lines with next as it goes. Lines with no
// stored data print as empty cells, and a pattern cut short by a fault shows only the lines read
// before it.
void DumpPattern(FILE* out, const ModulePattern& pattern) {
    std::fprintf(out, "\npattern %u at 0x%04X\n", pattern.number, pattern.offset);
    std::fprintf(out, "line");
    for (int channel = 0; channel < kChannelCount; ++channel) {
        std::fprintf(out, " | ch%d       ", channel);
    }
    std::fprintf(out, "\n");
    const std::string empty = "--- -- ---";
    size_t next = 0;
    for (unsigned line = 0; line < kLinesPerPattern; ++line) {
        std::vector<std::string> cells(kChannelCount, empty);
        std::string more;
        // A single forward index is enough because the checker accepts only strictly rising line
        // numbers, so stored lines are met in the same order as the printed ones.
        if (next < pattern.lines.size() && (pattern.lines[next].lineByte & kLineNumberBits) == line) {
            std::vector<bool> used(kChannelCount, false);
            for (const ModuleEntry& entry : pattern.lines[next].entries) {
                unsigned channel = entry.channelByte & static_cast<uint8_t>(~kLastEntryFlag);
                // Only the first entry for a channel takes its cell. Any further entry is appended
                // after the row as "+chN" instead of overwriting the first.
                if (channel < kChannelCount && !used[channel]) {
                    cells[channel] = Cell(entry);
                    used[channel] = true;
                } else {
                    more += "  +ch" + std::to_string(channel) + " " + Cell(entry);
                }
            }
            ++next;
        }
        std::fprintf(out, " %02u ", line);
        for (const std::string& cell : cells) std::fprintf(out, " | %s", cell.c_str());
        std::fprintf(out, "%s\n", more.c_str());
    }
}

}  // namespace

// Each section prints only if its read flag is set, so a failing module is listed up to the point
// where the checker stopped, followed by its fault.
int DumpModule(FILE* out, const std::string& path, const std::vector<uint8_t>& bytes) {
    ModuleReport report = CheckModule(bytes.data(), bytes.size());
    std::fprintf(out, "%s: %zu bytes\n", path.c_str(), bytes.size());
    if (report.headerRead) {
        uint8_t flags = report.flags;
        std::fprintf(out, "header: version 1.0, flags 0x%02X: speed %u, %s ticks per second, %s\n",
                     flags, flags & kFlagSpeedBits, (flags & kFlagSlowTempo) ? "18.2" : "50",
                     (flags & kFlagDescription) ? "with description" : "no description");
    }
    if (report.descriptionRead && (report.flags & kFlagDescription)) {
        std::fprintf(out, "\ndescription (%zu bytes):\n  ", report.description.size());
        for (char c : report.description) {
            unsigned char byte = static_cast<unsigned char>(c);
            // A CR or an LF starts a new indented line. Any other byte outside printable ASCII is
            // shown as a \xNN escape.
            if (byte == 0x0D || byte == 0x0A) {
                std::fprintf(out, "\n  ");
            } else if (byte >= 0x20 && byte < 0x7F) {
                std::fputc(c, out);
            } else {
                std::fprintf(out, "\\x%02X", byte);
            }
        }
        std::fprintf(out, "\n");
    }
    if (!report.instruments.empty()) {
        std::fprintf(out, "\ninstruments (modulator/carrier):\n");
        for (const ModuleInstrument& i : report.instruments) {
            const uint8_t* d = i.data;
            // Only the low two bits of each wave byte are shown. The connection byte gives the
            // feedback from bits 1 to 3 and the connection type from bit 0.
            std::fprintf(out,
                         "  %2u at 0x%04X: flags+mult %02X/%02X  level %02X/%02X  "
                         "attack+decay %02X/%02X  sustain+release %02X/%02X  wave %u/%u  "
                         "feedback %u connection %s\n",
                         i.number, i.offset, d[kModulatorCharacterByte], d[kCarrierCharacterByte],
                         d[kModulatorLevelByte], d[kCarrierLevelByte], d[kModulatorAttackDecayByte],
                         d[kCarrierAttackDecayByte], d[kModulatorSustainReleaseByte],
                         d[kCarrierSustainReleaseByte], d[kModulatorWaveByte] & 3,
                         d[kCarrierWaveByte] & 3, (d[kConnectionByte] >> 1) & 7,
                         (d[kConnectionByte] & 1) ? "additive" : "fm");
        }
    }
    if (report.orderRead) {
        // The offset printed is that of the first entry, one past the length byte that orderOffset
        // points to.
        std::fprintf(out, "\norder list (%zu entries at 0x%04X):\n", report.order.size(),
                     report.orderOffset + 1);
        for (size_t position = 0; position < report.order.size(); ++position) {
            uint8_t entry = report.order[position];
            if (entry & kJumpBit) {
                std::fprintf(out, "  %3zu: jump to %u\n", position, entry & kJumpTargetBits);
            } else {
                std::fprintf(out, "  %3zu: pattern %u\n", position, entry);
            }
        }
    }
    if (report.tableRead) {
        std::fprintf(out, "\npattern offset table at 0x%04X:", report.patternTableOffset);
        for (unsigned i = 0; i < kPatternCount; ++i) {
            if (report.patternOffsets[i] != 0) {
                std::fprintf(out, " %u@0x%04X", i, report.patternOffsets[i]);
            }
        }
        std::fprintf(out, "\n");
    }
    for (const ModulePattern& pattern : report.patterns) DumpPattern(out, pattern);
    // The listing comes first and the checker's message last, so the failure line closes the
    // output and the exit code is 1.
    if (!report.ok) {
        std::fprintf(out, "\n%s: %s\n", path.c_str(), CheckFailureText(report).c_str());
        return 1;
    }
    return 0;
}
