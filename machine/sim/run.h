// Running the whole program on the simulated PC, in a fresh child process so that every run
// starts with every program variable at its initial value. Afterwards `pc` (pc.h) holds all that
// the run did: memory, vectors, port writes, standard output, the exit code.
#pragma once

#include <string>

#include "machine/sim/pc.h"

struct SimRun {
    int exitCode;          // the program's exit code, or -1 when the run did not end by it
    std::string failure;   // empty, or why the run did not end by its exit code
    std::string stdoutText() const;
};

// Runs `entry` (the program's own entry unless another is given) to its end.
SimRun RunProgram(const SimOptions& options, void (*entry)() = ZavMain);
