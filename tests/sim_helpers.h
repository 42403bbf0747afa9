// Helpers shared by the tests: scratch folders and files for the simulated DOS, what a whole run
// left behind, and its music against the player on its own.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "machine/sim/pc.h"
#include "player/player.h"

// A new empty folder under the build tree, unique to this test.
std::string ScratchDirectory();

// Writes `bytes` as a file named `name` into `directory`.
void WriteFile(const std::string& directory, const std::string& name, const std::string& bytes);

// Options for a run in `directory` with nothing else set.
SimOptions OptionsFor(const std::string& directory);

// Everything a run may change, back as a fresh machine has it (the typematic setting excepted,
// which is left at the fixed one once the viewer has set its own); `what` names the run.
void ExpectMachineGivenBack(const std::string& what);

// The writes that program the timer, in order: mode commands to port 0x43 and divisor bytes to
// port 0x40 (counter-latch commands, which only read the count, left out).
std::vector<uint8_t> TimerProgramming();

struct ChipWrite {
    uint8_t reg;
    uint8_t value;
    bool operator==(const ChipWrite& other) const { return reg == other.reg && value == other.value; }
};

// What StopMusic writes to the chip: from 0x40 up to 0xF5, every operator at full attenuation
// (0x40-0x5F: 0x3F) and the fastest release (0x80-0x9F: 0x0F), all else 0, the keys off; then,
// once that release has run out, 0 into every register from 0x20 to 0xF5.
std::vector<ChipWrite> StopMusicWrites();

struct TimedOplWrite {
    uint64_t timeNs;
    uint8_t reg;
    uint8_t value;
};

// The music of the run just ended, and what the player writes on its own, with no timer
// interrupt, for its set-up and the ticks of 50 Hz that passed from the timer's switch to 50 Hz
// to the end of the music (the first write of the silencing), and `extraTicks` more. Made on a
// fresh simulated PC: look at the run first.
struct MusicRecord {
    uint64_t timerStartNs;                // the 50 Hz divisor written
    int ticks;                            // whole 50 Hz periods from then to the music's end
    std::vector<TimedOplWrite> played;
    std::vector<TimedOplWrite> expected;
    std::vector<uint32_t> tickStarts;     // writes of `expected` before each tick
    size_t music;                         // writes of `played` before the silencing at the end
};
MusicRecord RecordMusic(ModuleImage module, int extraTicks);

// The run played the player's writes in the same order, ended the music between two ticks,
// and then silenced the chip.
void ExpectPlayedAsTheModuleAlone(const MusicRecord& record);
