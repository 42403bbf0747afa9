// The module checker and the player together under AddressSanitizer, on bytes from a seeded
// generator: any bytes at all never crash the checker or read outside the file; any module that
// passes the check is accepted by SetupModule and plays thousands of ticks without reading
// outside it; and the player ends every tick even on modules that fail the check (given 64 KiB,
// as its 16-bit offsets can reach). Deterministic: fixed seed, fixed counts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/internals.h"
#include "tools/tune/module_builder.h"
#include "tools/tune/module_check.h"
#include "tools/tune/player_machine.h"

namespace {

uint64_t state = 0x5A17E5EEDull;

uint32_t Next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}
uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
uint8_t AnyByte() { return static_cast<uint8_t>(Next()); }

unsigned checkedPlayed = 0;
unsigned uncheckedPlayed = 0;

void Fail(const char* what, const std::vector<uint8_t>& bytes) {
    std::fprintf(stderr, "zav_tune_fuzz: %s (module of %zu bytes:", what, bytes.size());
    for (size_t i = 0; i < bytes.size() && i < 64; ++i) std::fprintf(stderr, " %02X", bytes[i]);
    std::fprintf(stderr, ")\n");
    std::exit(1);
}

// Every module starts from the player's initial state; the timer service stays installed.
void ResetPlayer() {
    std::memset(channels, 0, sizeof channels);
    std::memset(static_cast<void*>(&player), 0, sizeof player);
}

// Checks the bytes, held in a buffer of exactly their length, and plays them if they pass.
void CheckAndPlay(const std::vector<uint8_t>& bytes, int ticks) {
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(exact, bytes.data(), bytes.size());
    ModuleReport report = CheckModule(exact, bytes.size());
    if (report.ok) {
        ResetPlayer();
        if (SetupModule(exact) != kSetupPlaying) Fail("a module that passed the check was refused", bytes);
        for (int t = 0; t < ticks; ++t) TickPlayer();
        StopMusic();
        ++checkedPlayed;
    }
    std::free(exact);
    if (!report.ok && !bytes.empty() && (Next() & 7) == 0) {
        std::vector<uint8_t> padded(bytes);
        padded.resize(0x10000, 0);
        ResetPlayer();
        if (SetupModule(padded.data()) == kSetupPlaying) {
            for (int t = 0; t < 200; ++t) TickPlayer();
            ++uncheckedPlayed;
        }
        StopMusic();
    }
}

// A module that keeps every limit, with random contents: the checker must pass it.
TestModule RandomValidModule() {
    TestModule module;
    module.flags = static_cast<uint8_t>(AnyByte() & ~kFlagSlowTempo);  // keep it 50 Hz
    if (module.flags & kFlagDescription) {
        for (uint32_t i = Below(40); i > 0; --i) module.description += static_cast<char>(1 + Below(255));
    }
    for (uint32_t i = Below(6); i > 0; --i) {
        std::vector<uint8_t> data;
        for (int b = 0; b < kInstrumentDataSize; ++b) data.push_back(AnyByte());
        module.instruments.push_back({static_cast<uint8_t>(1 + Below(kInstrumentCount)), data});
    }
    uint32_t length = 1 + Below(12);
    module.order.clear();
    for (uint32_t p = 0; p < length; ++p) {
        bool jump = p > 0 && Below(4) == 0;
        // Jumps only backwards to a pattern entry, so that no cycle arises.
        module.order.push_back(jump ? static_cast<uint8_t>(kJumpBit | Below(p)) : static_cast<uint8_t>(Below(4)));
        if (jump && (module.order[module.order[p] & kJumpTargetBits] & kJumpBit)) {
            module.order[p] = static_cast<uint8_t>(Below(4));
        }
    }
    for (uint8_t pattern = 0; pattern < 4; ++pattern) {
        if (Below(5) == 0) continue;  // no data: 64 empty lines
        std::vector<TestLine>& lines = module.patterns[pattern];
        for (uint8_t line = static_cast<uint8_t>(Below(4)); line < kLinesPerPattern;
             line = static_cast<uint8_t>(line + 1 + Below(6))) {
            TestLine stored{line, {}};
            for (uint32_t e = 1 + Below(10); e > 0; --e) {
                static const uint8_t kNotes[] = {0, 1, 5, 9, 12, 15};
                uint8_t note = kNotes[Below(6)];
                uint8_t noteByte = note == 0 ? 0 : static_cast<uint8_t>(note | Below(8) << 4 | (Below(2) << 7));
                uint8_t effect = static_cast<uint8_t>(Below(16));
                if (effect == kEffectSetSpeed) effect = Below(2) ? kEffectSetSpeed : 0;
                uint8_t parameter = AnyByte();
                if (effect == kEffectPatternBreak) parameter = static_cast<uint8_t>(Below(70));
                if (effect == kEffectSetSpeed) parameter = static_cast<uint8_t>(Below(4));  // 0 is 256 ticks
                stored.entries.push_back(TestEntry{static_cast<uint8_t>(Below(kChannelCount)), noteByte,
                                                   static_cast<uint8_t>(Below(16) << 4 | effect), parameter});
            }
            lines.push_back(stored);
        }
    }
    return module;
}

void Mutate(std::vector<uint8_t>& bytes) {
    for (uint32_t n = 1 + Below(4); n > 0; --n) {
        switch (Below(5)) {
            case 0:
                if (!bytes.empty()) bytes[Below(static_cast<uint32_t>(bytes.size()))] = AnyByte();
                break;
            case 1:
                if (!bytes.empty()) bytes[Below(static_cast<uint32_t>(bytes.size()))] ^= static_cast<uint8_t>(1u << Below(8));
                break;
            case 2:
                bytes.resize(Below(static_cast<uint32_t>(bytes.size()) + 1));
                break;
            case 3:
                bytes.insert(bytes.begin() + Below(static_cast<uint32_t>(bytes.size()) + 1), AnyByte());
                break;
            default:
                if (!bytes.empty()) bytes.erase(bytes.begin() + Below(static_cast<uint32_t>(bytes.size())));
                break;
        }
    }
}

}  // namespace

int main() {
    InstallTimer();  // no interrupt comes here: the ticks are the calls of TickPlayer
    // Random bytes, half of them behind a header that passes, so that the later sections are reached.
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> bytes(Below(400));
        for (uint8_t& b : bytes) b = AnyByte();
        if ((i & 1) && bytes.size() >= kHeaderSize) {
            std::memcpy(bytes.data(), kModuleSignature, kSignatureSize);
            bytes[kVersionOffset] = kVersion10;
        }
        CheckAndPlay(bytes, 500);
    }
    // Modules that keep every limit must pass, and play; mutations of them mostly must not.
    unsigned generated = 0;
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> bytes = RandomValidModule().Build();
        ModuleReport report = CheckModule(bytes.data(), bytes.size());
        if (!report.ok) {
            std::fprintf(stderr, "%s\n", CheckFailureText(report).c_str());
            Fail("a module within every limit failed the check", bytes);
        }
        CheckAndPlay(bytes, 3000);
        ++generated;
        for (int m = 0; m < 50; ++m) {
            std::vector<uint8_t> mutated = bytes;
            Mutate(mutated);
            CheckAndPlay(mutated, 2000);
        }
    }
    std::printf("zav_tune_fuzz: %u generated modules, %u checked modules played, %u unchecked played\n",
                generated, checkedPlayed, uncheckedPlayed);
    return 0;
}
