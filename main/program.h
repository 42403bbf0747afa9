// The program's sequence, with the module it plays as an argument: ZavMain passes the one the
// program carries; tests pass others.
#pragma once

#include "player/player.h"

[[noreturn]] void RunWithMusic(ModuleImage music);
