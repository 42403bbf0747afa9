// zav-tune-bench: the player's per-tick cost, for measuring with callgrind (measure_player.sh);
// not a test. Each Measure... procedure runs one tick of a kind; the port accesses it makes go to
// the recording machine interface, whose cost the script subtracts.
#include <cstdio>
#include <vector>

#include "player/player.h"
#include "tools/tune/module_builder.h"
#include "tools/tune/player_machine.h"

namespace {

std::vector<uint8_t> module;

// Line 0 sets a tone-slide target on all nine channels; line 1 plays nine notes, each loading
// an instrument, with a tone slide and a volume slide (effect 5): the most a line can ask for.
std::vector<uint8_t> HeaviestModule() {
    TestModule m;
    m.flags = 0x02;
    for (uint8_t i = 1; i <= 9; ++i) m.instruments.push_back({i, CountingInstrument(static_cast<uint8_t>(i * 16))});
    TestLine targets{0, {}}, notes{1, {}};
    for (uint8_t c = 0; c < 9; ++c) {
        targets.entries.push_back(TestEntry{c, static_cast<uint8_t>(0x45 + c % 6), 0x03, 7});
        notes.entries.push_back(TestEntry{c, static_cast<uint8_t>(0x31 + c), static_cast<uint8_t>((c + 1) << 4 | 0x5), 3});
    }
    m.patterns[0] = {targets, notes};
    return m.Build();
}

// Not inlined or folded together, and the call not made a jump, so that callgrind sees each as a procedure of its own.
__attribute__((noipa)) void MeasureHeaviestTick() {
    TickPlayer();
    __asm__ volatile("");
}
__attribute__((noipa)) void MeasureCountingTickWithSlides() {
    TickPlayer();
    __asm__ volatile("");
}
__attribute__((noipa)) void MeasureCountingTick() {
    TickPlayer();
    __asm__ volatile("");
}

uint64_t writes;
void CountWrite(uint8_t, uint8_t) { ++writes; }

}  // namespace

int main() {
    oplWriteSink = CountWrite;
    InstallTimer();  // no interrupt comes here: the ticks are the calls below
    module = HeaviestModule();
    SetupModule(module.data());
    TickPlayer();  // line 0: targets
    TickPlayer();  // counting

    uint64_t before = writes;
    uint64_t portsBefore = portAccessCount;
    MeasureHeaviestTick();
    std::printf("heaviest tick: %llu register writes, %llu port accesses\n",
                static_cast<unsigned long long>(writes - before),
                static_cast<unsigned long long>(portAccessCount - portsBefore));
    before = writes;
    MeasureCountingTickWithSlides();
    std::printf("counting tick with nine slides: %llu register writes\n", static_cast<unsigned long long>(writes - before));

    // A line with nothing running: the counting tick at its cheapest.
    TestModule quiet;
    quiet.flags = 0x04;
    static std::vector<uint8_t> quietModule = quiet.Build();
    SetupModule(quietModule.data());
    TickPlayer();
    before = writes;
    MeasureCountingTick();
    std::printf("counting tick: %llu register writes\n", static_cast<unsigned long long>(writes - before));
    return 0;
}
