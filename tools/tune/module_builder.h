// RAD 1.0 module images built from tables: the small modules of the tests, the fuzz test and the
// player benchmark, so that none of them depends on the carried tune.
#pragma once

#include <stdint.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "player/module_format.h"

struct TestEntry {
    uint8_t channel;
    uint8_t noteByte;
    uint8_t instrumentEffect;
    uint8_t parameter;  // written only when the effect number is not 0
};

struct TestLine {
    uint8_t number;
    std::vector<TestEntry> entries;
};

struct TestModule {
    uint8_t flags = 0x04;  // speed 4, 50 Hz, no description
    std::string description;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> instruments;  // number, data bytes
    std::vector<uint8_t> order = {0};
    std::map<uint8_t, std::vector<TestLine>> patterns;  // pattern number to its stored lines

    // The image: header, description, instruments, order list, table, then each pattern in turn,
    // with the last-entry and last-line flags set where they belong.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out(kModuleSignature, kModuleSignature + kSignatureSize);
        out.resize(kNameSize, '-');
        out.push_back(kVersion10);
        out.push_back(flags);
        if (flags & kFlagDescription) {
            out.insert(out.end(), description.begin(), description.end());
            out.push_back(0);
        }
        for (const auto& instrument : instruments) {
            out.push_back(instrument.first);
            out.insert(out.end(), instrument.second.begin(), instrument.second.end());
        }
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(order.size()));
        out.insert(out.end(), order.begin(), order.end());
        size_t table = out.size();
        out.resize(out.size() + kPatternTableSize, 0);
        for (const auto& pattern : patterns) {
            size_t start = out.size();
            out[table + 2 * pattern.first] = static_cast<uint8_t>(start);
            out[table + 2 * pattern.first + 1] = static_cast<uint8_t>(start >> 8);
            for (size_t l = 0; l < pattern.second.size(); ++l) {
                const TestLine& line = pattern.second[l];
                bool lastLine = l + 1 == pattern.second.size();
                out.push_back(static_cast<uint8_t>(line.number | (lastLine ? kLastLineFlag : 0)));
                for (size_t e = 0; e < line.entries.size(); ++e) {
                    const TestEntry& entry = line.entries[e];
                    bool lastEntry = e + 1 == line.entries.size();
                    out.push_back(static_cast<uint8_t>(entry.channel | (lastEntry ? kLastEntryFlag : 0)));
                    out.push_back(entry.noteByte);
                    out.push_back(entry.instrumentEffect);
                    if (EffectOf(entry.instrumentEffect)) out.push_back(entry.parameter);
                }
            }
        }
        return out;
    }
};

// Instrument data bytes base, base + 1, ..., so that each write shows which byte it took.
inline std::vector<uint8_t> CountingInstrument(uint8_t base) {
    std::vector<uint8_t> bytes;
    for (uint8_t i = 0; i < kInstrumentDataSize; ++i) bytes.push_back(static_cast<uint8_t>(base + i));
    return bytes;
}
