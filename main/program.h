// The program's entry, its start-up order and its exit chain.
#pragma once

#include <stdint.h>

typedef void (*ExitHandler)();

// The exit chain's one slot. A part that needs clean-up saves the slot, puts its own handler
// in, and puts the saved value back as the first step of that handler.
extern ExitHandler currentExitHandler;

// Runs the exit chain, then ends the process with `code`. The only way the program ends.
[[noreturn]] void EndProgram(uint8_t code);

// The program entry: takes no arguments, reads none, and never returns.
[[noreturn]] void ZavMain();
