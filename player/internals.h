// The player's inside: the state and the procedures its parts share. The player's own files
// include it, and the tests and the probe that look into the player; everything else uses the
// interface in player.h.
#pragma once

#include <stdint.h>

#include "machine/machine.h"
#include "machine/pc_hardware.h"
#include "player/module_format.h"
#include "player/player.h"

// ---- OPL2 output and channel primitives (opl.cpp) -----------------------------------------------
// The register of each channel's modulator operator in the 0x20 group.
extern const uint8_t OperatorBase[kChannelCount];
// The operator offset of the channel's modulator; its carrier's is kOplCarrierOffset above.
inline uint8_t ModulatorOffset(uint8_t channel) {
    return static_cast<uint8_t>(OperatorBase[channel] - kOplCharacterGroup);
}

struct ChannelState {
    uint8_t carrierLevel;      // shadow of 0x40 + carrier: key scale level bits 6-7, attenuation 0-5
    uint8_t freqLow;           // shadow of 0xA0 + channel: F-number bits 0-7
    uint8_t keyBlock;          // shadow of 0xB0 + channel: F-number bits 8-9, block 2-4, key-on 5
    uint8_t toneSlideSpeed;    // LinearPitch units per tick; kept across lines
    uint16_t toneSlideTarget;  // a LinearPitch; kept across lines
    uint8_t toneSlideActive;   // 0 or 1, for the present line
    int8_t pitchSlide;         // LinearPitch units per tick, positive is higher; one line
    int8_t volumeSlide;        // volume steps per tick, positive is quieter; one line
};
extern ChannelState channels[kChannelCount];

// LinearPitch: one scale for every pitch slide and tone-slide target, F-numbers 342..685 of a
// block one after the other, block * 344 + F-number - 342 (modulo 65536).
const uint16_t kPitchBase = 342;    // the lowest F-number of a block on the scale
const uint16_t kBlockWidth = 344;
inline uint16_t LinearPitch(uint16_t block, uint16_t fNumber) {
    return static_cast<uint16_t>(block * kBlockWidth + fNumber - kPitchBase);
}

// Every register write of the player goes through here: to the chip with its fixed delays, or,
// while the music plays in the viewer's spare time and a frame needs the time, into the queue.
void OplWrite(uint8_t reg, uint8_t value);
// One register write to the chip now, with the chip's delays.
void WriteChip(uint8_t reg, uint8_t value);
// The channel's pitch on the LinearPitch scale.
uint16_t GetPitch(uint8_t channel);
void SetPitch(uint8_t channel, uint16_t pitch);
// Volume 0 (silent) to 63 (full); anything above 63 is full volume.
void SetVolume(uint8_t channel, uint8_t volume);

// ---- Module set-up and stop (setup.cpp) ---------------------------------------------------------
struct PlayerState {
    uint8_t speed;             // ticks per line; 0 means 256
    uint8_t speedCountdown;    // ticks still to pass before the next line
    uint16_t orderLength;      // 0-255
    uint16_t orderList;        // offset of order position 0
    uint16_t orderPosition;    // the order entry of the pattern being played
    uint16_t patternTable;     // offset of the 32-entry pattern offset table
    uint16_t patternPointer;   // offset of the next stored line still to be read; 0 is none
    uint8_t line;              // 0-63
    ModuleImage moduleBase;
    volatile uint8_t playing;  // read by the timer interrupt; the foreground writes the chip only while clear
};
extern PlayerState player;

// Offset of the 11 data bytes of instruments 1..31 (entry n - 1 for instrument n), or 0.
extern uint16_t InstrumentTable[kInstrumentCount];

inline uint8_t ModuleByte(uint16_t offset) { return player.moduleBase[offset]; }
// The module's bytes from `offset` on, for a read that the caller knows stays below offset
// 0x10000 (where ModuleByte's offsets wrap round).
inline const uint8_t* ModuleAt(uint16_t offset) { return player.moduleBase + offset; }
inline uint16_t ModuleWord(uint16_t offset) {
    return static_cast<uint16_t>(ModuleByte(offset) |
                                 ModuleByte(static_cast<uint16_t>(offset + 1)) << 8);
}

// ---- Sequencer (sequencer.cpp) ------------------------------------------------------------------
// Moves to the next order position, following jumps; true when that pattern has no stored line.
bool NextPattern();
// Offset of the first stored line of a pattern, or 0 when it has none (or no table entry).
uint16_t PatternStart(uint8_t pattern);

// ---- Note events and effect commands (note.cpp) -------------------------------------------------
// F-numbers of notes 1..12 (C# up to C); entry 0 is unused.
extern const uint16_t NoteFrequencyTable[13];

// What NoteEvent gives back when the entry asks for no pattern break.
const uint8_t kNoBreak = 0xFF;

// Plays one channel entry; gives the target line (0-63) of a pattern break, or kNoBreak.
uint8_t NoteEvent(uint8_t channel, uint8_t noteByte, uint8_t instrumentEffect, uint8_t parameter);
void LoadInstrument(uint8_t channel, uint8_t instrument);

// ---- Per-tick effects (effects.cpp) -------------------------------------------------------------
void TickEffects();

// ---- Playing in the viewer's spare time (foreground.cpp) -----------------------------------------
extern volatile uint8_t playingInForeground;
// The timer interrupt's share of a tick: TickPlayer at once, or, while the foreground plays, a
// count of the ticks it has to play.
void PlayTick();
// Whether a write may go to the chip now: nothing is queued and the gate lets it.
bool ChipTakesWriteNow();
void QueueWrite(uint8_t reg, uint8_t value);
void WriteQueuedWrites();

// ---- Timer service (timer.cpp): its state, read and written by the interrupt handler ------------
extern volatile uint8_t timerHooked;
extern volatile uint8_t timerFast;
extern volatile uint8_t fastTempo;
extern volatile uint16_t tickAccumulator;
extern volatile uint16_t timerDivisor;
extern FarPointer previousTimerVector;

void SetPitRate(uint16_t hz);
void RestorePitRate();
void SelectTempo(uint8_t slow);
FarPointer TimerInterrupt();

// Keeps the compiler from moving memory accesses across this point, so that the timer interrupt
// sees the player's state complete once `playing` is set.
inline void InterruptFence() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
