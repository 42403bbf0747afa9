// The tune the program carries: a module image read in place by the player for as long as the
// program runs.
#pragma once

#include <stdint.h>

extern const uint8_t embeddedModule[];
