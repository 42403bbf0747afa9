// The machine interface for the player alone on the host: see player_machine.h.
#include "tools/tune/player_machine.h"

#include <cstdlib>

#include "machine/pc_hardware.h"

OplWriteSink oplWriteSink;
uint64_t portAccessCount;

namespace {

uint8_t oplIndex;
FarPointer vectors[256];

}  // namespace

uint8_t PortRead(uint16_t) {
    ++portAccessCount;
    return 0;
}

void PortReadRepeat(uint16_t, uint8_t count) { portAccessCount += count; }

void PortWrite(uint16_t port, uint8_t value) {
    ++portAccessCount;
    if (port == OplPort) oplIndex = value;
    if (port == kOplDataPort && oplWriteSink != nullptr) oplWriteSink(oplIndex, value);
}

void DisableInterrupts() {}
void EnableInterrupts() {}

FarPointer GetInterruptVector(uint8_t number) { return vectors[number]; }
void SetInterruptVector(uint8_t number, FarPointer handler) { vectors[number] = handler; }
FarPointer InterruptEntry(InterruptHandler) { return FarPointer{0x0010, 0x1000}; }

// The tools end through their own main; the exit chain (which InstallTimer joins) ends here.
void ExitProcess(uint8_t code) { std::exit(code); }
