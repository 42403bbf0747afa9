// The music player: a RAD 1.0 module played on the OPL2 FM chip from the timer interrupt.
//
// InstallTimer hooks the timer interrupt and puts PlayerExitHandler into the exit chain, so that
// every end of the program silences the chip and gives the timer back; SetupModule then starts a
// module, which plays from the timer interrupt through TickPlayer.
//
// The module is read in place through 16-bit offsets from its first byte; the player is given no
// length, so the module must keep the limits of its format (a build-time checker refuses any
// other). Against bytes that break them the player still ends every loop: it follows a bounded
// number of order jumps, stops a pattern whose reading would run past offset 0xFFFF, and keeps
// every table index inside its table.
#pragma once

#include <stdint.h>

// A module in memory, reached through a pointer to its first byte.
typedef const uint8_t* ModuleImage;

// ---- Timer service (timer.cpp) ------------------------------------------------------------------
void InstallTimer();
// Gives interrupt 08h and the timer rate back (PlayerExitHandler does, after StopMusic).
void RemoveTimer();
// Run by the exit chain: silences the chip, then gives the timer back.
void PlayerExitHandler();

// ---- Module set-up and stop (setup.cpp) ---------------------------------------------------------
// Results of SetupModule.
const uint8_t kSetupPlaying = 0;
const uint8_t kSetupTimerNotInstalled = 1;
const uint8_t kSetupBadSignature = 2;
const uint8_t kSetupBadVersion = 3;
// The order list is empty or starts with a jump, or the sections before the pattern data run past
// offset 0xFFFF: nothing could be played. Leaves things as results 2 and 3 do.
const uint8_t kSetupBadLayout = 4;

// Stops whatever plays, resets the chip and starts `module` (after InstallTimer only).
uint8_t SetupModule(ModuleImage module);
// Stops the music: every operator turned down and released to rest, then every register from
// 0x20 to 0xF5 set to 0.
void StopMusic();

// ---- Sequencer (sequencer.cpp) ------------------------------------------------------------------
// The per-tick step, called by the timer interrupt once per module tick (or by a caller that
// ticks the player itself, with no timer interrupt reaching it).
void TickPlayer();

// ---- Playing in the viewer's spare time (foreground.cpp) -----------------------------------------
// A tick that starts notes on all nine channels writes the chip for milliseconds. While the viewer
// runs its frames, the timer interrupt only counts the ticks that fall due, and the foreground
// plays them in the time the frames leave over: ForegroundPlayStep is called again and again while
// the viewer waits for a retrace, and a register write goes to the chip when `chipWriteGate` lets
// it (set before BeginForegroundPlay). A write it holds back waits in a queue, in order, for the
// next step.
extern bool (*chipWriteGate)();

void BeginForegroundPlay();
// Writes what is queued while the gate lets it, or else plays one tick that is due.
void ForegroundPlayStep();
// Writes what is queued and gives the ticks back to the timer interrupt; ticks counted but not
// yet played are dropped (the viewer's frames end only when the program does).
void EndForegroundPlay();
