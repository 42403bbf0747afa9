// Checks a RAD 1.0 module against the limits of its format, reading it the way the player does
// but always knowing where the file ends.
#include "tools/tune/module_check.h"

#include <cstdio>

#include "machine/pc_hardware.h"
#include "player/module_format.h"

namespace {

// The Reader clamps its limit to this value, so a byte at offset 0x10000 or above counts as absent
// even when the file holds it; a 70000-byte file is read as if it ended at 65536.
const uint32_t kPlayerReach = 0x10000;  // the player's offsets are 16-bit

// Formats up to three unsigned values into a 200-byte buffer, and snprintf truncates anything
// longer; arguments the format does not name default to 0 and are ignored.
std::string Format(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// A view of the file that knows where it ends: every checker asks Has before calling Byte. It
// holds a reference to the caller's report, so Fail and Missing write the fault straight into the
// result CheckModule returns.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size, ModuleReport& report)
        : data_(data), size_(size), report_(report) {
        limit_ = size < kPlayerReach ? static_cast<uint32_t>(size) : kPlayerReach;
    }

    // Written as a subtraction so that offset + count cannot wrap; offset <= limit_ is tested
    // first, so limit_ - offset never goes negative. With limit 100, offset 98 and count 3, 3 <= 2
    // fails; a count of 0 at the limit itself passes.
    bool Has(uint32_t offset, uint32_t count = 1) const {
        return offset <= limit_ && count <= limit_ - offset;
    }
    // Byte does no bounds check of its own, so it is only correct after a Has that covered the
    // same offset.
    uint8_t Byte(uint32_t offset) const { return data_[offset]; }

    // Records the first fault; always false, so that callers can `return Fail(...)`.
    bool Fail(uint32_t offset, const std::string& rule) {
        report_.ok = false;
        report_.errorOffset = offset;
        report_.rule = rule;
        return false;
    }
    // Fault for `count` bytes at `offset` that are not all there: past the end, or out of reach.
    bool Missing(uint32_t offset, const std::string& what) {
        // Picks the message by where the bytes are. If the file is longer than the reach and the
        // offset is still inside it (a 70000-byte file at offset 65600), the bytes exist but the
        // player cannot address them. Otherwise they lie past the file's end.
        if (offset < size_ && size_ > kPlayerReach) {
            return Fail(offset, what + " lies past offset 0xFFFF, out of the player's reach");
        }
        return Fail(offset, what + Format(" runs past the end of the file (%u bytes)",
                                          static_cast<unsigned>(size_)));
    }

  private:
    const uint8_t* data_;
    size_t size_;
    uint32_t limit_;
    ModuleReport& report_;
};

// The flags byte is taken as it is, with no check of its own. headerRead is set only after the
// signature and version pass, so the dump prints a header line only for a header that passed.
bool CheckHeader(Reader& in, ModuleReport& report) {
    if (!in.Has(0, kHeaderSize)) return in.Missing(0, "the 18-byte header");
    for (uint8_t i = 0; i < kSignatureSize; ++i) {
        if (in.Byte(i) != kModuleSignature[i]) return in.Fail(0, "the signature is not \"RAD \"");
    }
    if (in.Byte(kVersionOffset) != kVersion10) {
        return in.Fail(kVersionOffset, Format("version 0x%02X is not 0x10", in.Byte(kVersionOffset)));
    }
    report.flags = in.Byte(kFlagsOffset);
    report.headerRead = true;
    return true;
}

bool CheckDescription(Reader& in, ModuleReport& report, uint32_t& offset) {
    // The offset is set here even when there is no description, because the instrument list starts
    // at kHeaderSize in that case.
    offset = kHeaderSize;
    if (report.flags & kFlagDescription) {
        while (in.Has(offset) && in.Byte(offset) != 0) {
            report.description += static_cast<char>(in.Byte(offset));
            ++offset;
        }
        // The loop stopped because the bytes ran out, not at a 0. The fault is reported at the
        // start of the description rather than where the data ended.
        if (!in.Has(offset)) return in.Missing(kHeaderSize, "the description, without its closing 0 byte,");
        ++offset;
    }
    report.descriptionRead = true;
    return true;
}

// Reads records of one number byte plus kInstrumentDataSize data bytes until a number byte of 0.
// Numbers may come in any order and may repeat; each record is appended as read, and the offset is
// left just past the closing 0.
bool CheckInstruments(Reader& in, ModuleReport& report, uint32_t& offset) {
    for (;;) {
        if (!in.Has(offset)) return in.Missing(offset, "the instrument list, without its closing 0 byte,");
        uint8_t number = in.Byte(offset);
        if (number == 0) {
            ++offset;
            return true;
        }
        if (number > kInstrumentCount) {
            return in.Fail(offset, Format("instrument number %u is above 31", number));
        }
        // The whole data block must be in reach before any byte is copied, so the per-byte reads
        // below need no checks.
        if (!in.Has(offset + 1, kInstrumentDataSize)) {
            return in.Missing(offset + 1, Format("the data of instrument %u", number));
        }
        ModuleInstrument instrument;
        instrument.number = number;
        instrument.offset = offset + 1;
        for (uint8_t i = 0; i < kInstrumentDataSize; ++i) instrument.data[i] = in.Byte(offset + 1 + i);
        report.instruments.push_back(instrument);
        offset += 1 + kInstrumentDataSize;
    }
}

bool CheckOrderList(Reader& in, ModuleReport& report, uint32_t offset) {
    // The offset is recorded before anything can fail, so the order list and the pattern table
    // position are known even from a failing module. The order bytes are stored and orderRead is
    // set before the values are judged, so the dump can still list an order that breaks a rule.
    report.orderOffset = offset;
    if (!in.Has(offset)) return in.Missing(offset, "the order length byte");
    uint8_t length = in.Byte(offset);
    if (length == 0) return in.Fail(offset, "the order length is 0; it must be 1 to 255");
    if (!in.Has(offset + 1, length)) return in.Missing(offset + 1, Format("the order list of %u entries", length));
    for (uint8_t i = 0; i < length; ++i) report.order.push_back(in.Byte(offset + 1 + i));
    report.orderRead = true;
    const std::vector<uint8_t>& order = report.order;
    if (order[0] & kJumpBit) return in.Fail(offset + 1, "order position 0 is a jump; it must name a pattern");
    for (unsigned i = 0; i < length; ++i) {
        uint8_t entry = order[i];
        if (!(entry & kJumpBit) && entry >= kPatternCount) {
            return in.Fail(offset + 1 + i, Format("order position %u names pattern %u; patterns are 0-31", i, entry));
        }
        // Jump targets are masked with kJumpTargetBits and must fall below the order length. This
        // is what keeps the index valid when the cycle walk below follows the jumps.
        if ((entry & kJumpBit) && (entry & kJumpTargetBits) >= length) {
            return in.Fail(offset + 1 + i, Format("order position %u jumps to %u, not below the order length %u",
                                                  i, entry & kJumpTargetBits, length));
        }
    }
    for (unsigned i = 0; i < length; ++i) {
        // A chain without a cycle reaches a pattern in fewer jumps than there are entries.
        unsigned position = i;
        // Example: with order {pattern 0, jump 2, jump 1}, starting at position 1 goes to 2, then
        // 1, then 2. After 3 steps, equal to the length, the walk is still on a jump, so this is
        // reported as a cycle.
        for (unsigned steps = 0; order[position] & kJumpBit; ++steps) {
            if (steps == length) {
                return in.Fail(offset + 1 + i, Format("order position %u starts a cycle of jumps", i));
            }
            position = order[position] & kJumpTargetBits;
        }
    }
    return true;
}

bool CheckPatternTable(Reader& in, ModuleReport& report) {
    // The table follows the order list directly: the length byte, then one byte per entry. With
    // the length byte at 40 and 5 entries, the table starts at 46.
    uint32_t offset = report.orderOffset + 1 + static_cast<uint32_t>(report.order.size());
    report.patternTableOffset = offset;
    if (!in.Has(offset, kPatternTableSize)) return in.Missing(offset, "the 64-byte pattern offset table");
    for (unsigned i = 0; i < kPatternCount; ++i) {
        // Each pattern has a little-endian 16-bit offset. The offsets are not checked here;
        // CheckPattern meets any bad one through Has when it reads the pattern.
        report.patternOffsets[i] = static_cast<uint16_t>(in.Byte(offset + 2 * i) | in.Byte(offset + 2 * i + 1) << 8);
    }
    report.tableRead = true;
    return true;
}

// An entry is stored only after every check passes. The offset moves past 3 bytes, or 4 when the
// effect is nonzero, and EntrySize must agree with the parameter read below.
bool CheckEntry(Reader& in, unsigned pattern, unsigned line, uint32_t& offset, ModuleLine& stored) {
    std::string where = Format("pattern %u line %u: ", pattern, line);
    if (!in.Has(offset, kEntrySize)) return in.Missing(offset, where + "a channel entry");
    ModuleEntry entry{offset, in.Byte(offset), in.Byte(offset + 1), in.Byte(offset + 2), 0};
    // The last-entry flag is removed first, so only the channel-number bits may remain and they
    // must be below kChannelCount.
    uint8_t channel = entry.channelByte & static_cast<uint8_t>(~kLastEntryFlag);
    if (channel & ~kChannelNumberBits) {
        return in.Fail(offset, where + Format("channel byte 0x%02X has bits 4-6 set", entry.channelByte));
    }
    if (channel >= kChannelCount) return in.Fail(offset, where + Format("channel %u is above 8", channel));
    uint8_t note = NoteOf(entry.noteByte);
    // A byte whose note field is 0 but which has other bits set is rejected. Only the all-zero
    // byte stands for no note.
    if (note == 0 && entry.noteByte != 0) {
        return in.Fail(offset + 1, where + Format("note byte 0x%02X has note 0; only a note byte of 0 means no note",
                                                  entry.noteByte));
    }
    if (note == 13 || note == 14) return in.Fail(offset + 1, where + Format("note %u does not exist", note));
    if (EffectOf(entry.instrumentEffect)) {
        if (!in.Has(offset + 3)) return in.Missing(offset + 3, where + "the parameter byte");
        entry.parameter = in.Byte(offset + 3);
    }
    offset += EntrySize(entry.instrumentEffect);
    stored.entries.push_back(entry);
    return true;
}

bool CheckPattern(Reader& in, ModuleReport& report, unsigned number) {
    ModulePattern pattern;
    pattern.number = static_cast<uint8_t>(number);
    pattern.offset = report.patternOffsets[number];
    // The pattern is pushed before it is read, so the lines read before a fault stay in the report
    // for the dump. The reference stays valid because nothing else is pushed to report.patterns
    // during this call.
    report.patterns.push_back(pattern);
    ModulePattern& stored = report.patterns.back();
    uint32_t offset = pattern.offset;
    int previous = -1;
    for (;;) {
        if (!in.Has(offset)) return in.Missing(offset, Format("pattern %u: a line byte", number));
        uint8_t lineByte = in.Byte(offset);
        unsigned line = lineByte & kLineNumberBits;
        if (line >= kLinesPerPattern) {
            return in.Fail(offset, Format("pattern %u: line number %u is above 63", number, line));
        }
        if (static_cast<int>(line) <= previous) {
            return in.Fail(offset, Format("pattern %u: line %u does not come after line %u", number, line,
                                          static_cast<unsigned>(previous)));
        }
        previous = static_cast<int>(line);
        stored.lines.push_back(ModuleLine{offset, lineByte, {}});
        ++offset;
        for (;;) {
            // The channel byte is fetched before CheckEntry, which moves the offset on. When the
            // byte is missing, the 0 used here never decides anything, because CheckEntry then
            // fails through Missing.
            uint8_t channelByte = in.Has(offset) ? in.Byte(offset) : 0;
            if (!CheckEntry(in, number, line, offset, stored.lines.back())) return false;
            if (channelByte & kLastEntryFlag) break;
        }
        if (lineByte & kLastLineFlag) return true;
        if (line == kLinesPerPattern - 1) {
            return in.Fail(stored.lines.back().offset,
                           Format("pattern %u: line 63 lacks the last-line flag", number));
        }
    }
}

}  // namespace

// The sections are checked in file order and the first failure stops the rest. The offset passes
// through the description and instrument checks, while CheckOrderList takes it by value and the
// table position comes from orderOffset. ok becomes true only after every pattern with data has
// passed.
ModuleReport CheckModule(const uint8_t* data, size_t size) {
    ModuleReport report;
    report.size = size;
    Reader in(data, size, report);
    uint32_t offset = 0;
    if (!CheckHeader(in, report) || !CheckDescription(in, report, offset) ||
        !CheckInstruments(in, report, offset) || !CheckOrderList(in, report, offset) ||
        !CheckPatternTable(in, report)) {
        return report;
    }
    for (unsigned number = 0; number < kPatternCount; ++number) {
        // A table offset of 0 means the pattern has no stored data. Offset 0 is the header, so no
        // pattern data can start there.
        if (report.patternOffsets[number] == 0) continue;
        if (!CheckPattern(in, report, number)) return report;
    }
    report.ok = true;
    return report;
}

std::string CheckFailureText(const ModuleReport& report) {
    // Shows the offset in hex and in decimal before the rule that was broken. It is meaningful
    // only when ok is false.
    return Format("offset 0x%04X (%u): ", report.errorOffset, report.errorOffset) + report.rule;
}

std::string CheckSummaryText(const ModuleReport& report) {
    unsigned jumps = 0;
    // The totals are counted from what the report holds. For a failing module they cover only what
    // was read before the fault.
    for (uint8_t entry : report.order) jumps += (entry & kJumpBit) ? 1 : 0;
    unsigned entries = 0;
    unsigned lines = 0;
    for (const ModulePattern& pattern : report.patterns) {
        lines += static_cast<unsigned>(pattern.lines.size());
        for (const ModuleLine& line : pattern.lines) entries += static_cast<unsigned>(line.entries.size());
    }
    std::string text = Format("RAD 1.0 module of %u bytes: speed %u, ", static_cast<unsigned>(report.size),
                              report.flags & kFlagSpeedBits);
    text += (report.flags & kFlagSlowTempo) ? "18.2 Hz, " : "50 Hz, ";
    text += (report.flags & kFlagDescription) ? Format("description of %u bytes, ", static_cast<unsigned>(report.description.size()))
                                  : "no description, ";
    text += Format("%u instruments, %u order entries (%u jumps), ", static_cast<unsigned>(report.instruments.size()),
                   static_cast<unsigned>(report.order.size()), jumps);
    text += Format("%u patterns with %u stored lines and %u channel entries",
                   static_cast<unsigned>(report.patterns.size()), lines, entries);
    return text;
}
