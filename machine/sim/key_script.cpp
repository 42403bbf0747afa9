// Key scripts for runs of the simulated PC.
#include "machine/sim/key_script.h"

#include "machine/pc_hardware.h"

#include <cstdlib>
#include <sstream>

namespace {

struct NamedKey {
    const char* name;
    uint16_t code;
};

// The cursor block's keys send the numeric keypad's codes behind the prefix 0xE0.
constexpr uint16_t CursorBlock(uint8_t code) {
    // Shift binds tighter than |, so the prefix lands in the high byte and the code in the low
    // byte, giving the 0xE0nn form that KeyCodeByName returns and QueueKey splits again.
    return static_cast<uint16_t>(kScanPrefix << 8 | code);
}

// Each kp name has the same low byte as its cursor-block partner but no prefix, so the two keys
// differ only by the leading 0xE0 byte.
const NamedKey kNamedKeys[] = {
    {"esc", kScanEsc},                {"enter", kScanEnter},
    {"up", CursorBlock(kScanUp)},     {"down", CursorBlock(kScanDown)},
    {"pgup", CursorBlock(kScanPgUp)}, {"pgdn", CursorBlock(kScanPgDn)},
    {"kp8", kScanUp},                 {"kp2", kScanDown},
    {"kp9", kScanPgUp},               {"kp3", kScanPgDn},
};

// Set-1 make codes of the letters a to z.
const uint8_t kLetterCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

// Named keys are tried first, then a single lowercase letter, then hex; anything else gives 0,
// including uppercase letters, "0x" alone and more than four hex digits.
uint16_t KeyCodeByName(const std::string& name) {
    for (const NamedKey& key : kNamedKeys) {
        if (name == key.name) return key.code;
    }
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return kLetterCodes[name[0] - 'a'];
    if (name.size() > 2 && name.size() <= 6 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        char* end = nullptr;
        unsigned long code = std::strtoul(name.c_str() + 2, &end, 16);
        // Rejects trailing characters that are not hex, as in "0x2g".
        if (*end != 0) return 0;
        // A plain code must be a make code, 0x01 to 0x7F; a prefixed one needs the prefix as its
        // high byte. For example, 0xe048 passes, while 0x80 and 0x1234 give 0.
        bool plain = code >= 0x01 && code <= 0x7F;
        bool cursorBlock =
            (code >> 8) == kScanPrefix && (code & 0xFF) >= 0x01 && (code & 0xFF) <= 0x7F;
        if (plain || cursorBlock) return static_cast<uint16_t>(code);
    }
    return 0;
}

// Events gather in a local vector and reach `keys` only after the last line parses, so a fault
// leaves `keys` unchanged. Numbering counts blank and # lines too.
bool ParseKeyScript(const std::string& script, std::vector<KeyEvent>* keys, std::string* error) {
    std::vector<KeyEvent> parsed;
    std::istringstream lines(script);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string time, action, name, extra;
        // A line is skipped when it has no word, or when its first word starts with #.
        if (!(words >> time) || time[0] == '#') continue;
        auto fail = [&](const std::string& what) {
            *error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        char* end = nullptr;
        double ms = std::strtod(time.c_str(), &end);
        // !(ms >= 0) also rejects NaN. The 1e9 ms cap keeps the nanosecond count near 1e15, well
        // inside uint64.
        if (*end != 0 || !(ms >= 0) || ms > 1e9) return fail("bad time '" + time + "'");
        if (!(words >> action) || (action != "down" && action != "up")) {
            return fail("expected down or up");
        }
        if (!(words >> name)) return fail("no key");
        // A fourth word fails, so no trailing comment can follow a key.
        if (words >> extra) return fail("more than one key");
        uint16_t code = KeyCodeByName(name);
        if (code == 0) return fail("unknown key '" + name + "'");
        // Milliseconds become nanoseconds rounded to nearest; for example, 2.0000004 ms gives
        // 2000000.4 + 0.5, which truncates to 2000000.
        parsed.push_back(KeyEvent{static_cast<uint64_t>(ms * 1e6 + 0.5), action == "down", code});
    }
    // Script order is kept here; KeyboardReset later sorts the events stably by time.
    keys->insert(keys->end(), parsed.begin(), parsed.end());
    return true;
}
