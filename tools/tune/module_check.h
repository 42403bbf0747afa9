// The length-aware reader of RAD 1.0 modules for the host tools: it checks a file against every
// limit of the format and the framing of its pattern data, so that the player, which is given no
// length, never reads outside a module that passed. It also keeps what it read, for listings.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "player/module_format.h"

struct ModuleEntry {
    uint32_t offset;
    uint8_t channelByte;
    uint8_t noteByte;
    uint8_t instrumentEffect;
    uint8_t parameter;  // 0 when the entry has none
};

struct ModuleLine {
    uint32_t offset;
    uint8_t lineByte;
    std::vector<ModuleEntry> entries;
};

struct ModulePattern {
    uint8_t number;
    uint16_t offset;
    std::vector<ModuleLine> lines;
};

struct ModuleInstrument {
    uint8_t number;
    uint32_t offset;  // of the 11 data bytes
    uint8_t data[kInstrumentDataSize];
};

struct ModuleReport {
    bool ok = false;
    uint32_t errorOffset = 0;
    std::string rule;  // the rule broken, when not ok

    size_t size = 0;
    bool headerRead = false;
    uint8_t flags = 0;
    bool descriptionRead = false;
    std::string description;
    std::vector<ModuleInstrument> instruments;
    bool orderRead = false;
    uint32_t orderOffset = 0;  // of the length byte
    std::vector<uint8_t> order;
    bool tableRead = false;
    uint32_t patternTableOffset = 0;
    uint16_t patternOffsets[kPatternCount] = {};
    std::vector<ModulePattern> patterns;  // those with data, as far as they were read
};

// Never reads outside data[0, size), whatever the bytes.
ModuleReport CheckModule(const uint8_t* data, size_t size);

// "offset 0x0012 (18): the rule broken"
std::string CheckFailureText(const ModuleReport& report);
// One line: what the module holds.
std::string CheckSummaryText(const ModuleReport& report);
