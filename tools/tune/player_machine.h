// The machine interface for running the player alone on the host (zav-tune, its benchmark and
// its fuzz test), without the simulated PC: OPL2 register writes go to a sink, every other port
// is ignored, port reads give 0, no interrupt ever comes, and the end of the process is exit().
// Only the timer's channel 0 counts, one input clock a port access, so that a wait timed by it
// (TimerClock) ends.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

typedef void (*OplWriteSink)(uint8_t reg, uint8_t value);

// Called for every complete register write (index, then data); may be null.
extern OplWriteSink oplWriteSink;
// Every PortRead and PortWrite so far.
extern uint64_t portAccessCount;
