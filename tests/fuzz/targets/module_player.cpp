// Fuzz target: any bytes as a module. The checker never reads outside them; a module it passes is
// set up and plays a few thousand ticks, held in a buffer of exactly its length, so that a read
// past its end is caught; a module it refuses is still played, with the 64 KiB behind its first
// byte that the player's 16-bit offsets can reach, and never read outside those.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>

#include "player/internals.h"
#include "tools/tune/module_check.h"

namespace {

const int kCheckedTicks = 3000;
const int kRefusedTicks = 1000;
const size_t kReach = 0x10000;

// Every module starts from the player's state at program start; the timer service stays in.
void ResetPlayer() {
    std::memset(channels, 0, sizeof channels);
    std::memset(static_cast<void*>(&player), 0, sizeof player);
    std::memset(InstrumentTable, 0, sizeof InstrumentTable);
}

// Sets the module up and ticks it; `mustPlay`: the checker passed it, so set-up must take it.
void Play(const uint8_t* module, int ticks, bool mustPlay) {
    ResetPlayer();
    uint8_t result = SetupModule(module);
    if (mustPlay && result != kSetupPlaying) std::abort();
    if (result == kSetupPlaying) {
        for (int t = 0; t < ticks; ++t) TickPlayer();
    }
    StopMusic();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = false;
    if (!installed) {
        InstallTimer();  // no interrupt comes here: the ticks are the calls of TickPlayer
        installed = true;
    }
    if (size > kReach) return -1;  // not kept in the corpus: the player cannot reach past 64 KiB

    uint8_t* exact = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0) std::memcpy(exact, data, size);
    bool passed = CheckModule(exact, size).ok;
    if (passed) Play(exact, kCheckedTicks, true);
    std::free(exact);

    if (!passed) {
        uint8_t* reach = static_cast<uint8_t*>(std::calloc(kReach, 1));
        if (size != 0) std::memcpy(reach, data, size);
        Play(reach, kRefusedTicks, false);
        std::free(reach);
    }
    return 0;
}
