// The machine interface for the player alone on the host: see player_machine.h.
#include "tools/tune/player_machine.h"

#include <cstdlib>

#include "machine/pc_hardware.h"

OplWriteSink oplWriteSink;
uint64_t portAccessCount;

namespace {

uint8_t oplIndex;
FarPointer vectors[256];

// Timer channel 0 in its square-wave mode: the count runs down by two an input clock from the
// divisor, made even (0 for 65536), through each half of the period.
uint32_t pitDivisor = 65536;
uint8_t pitDivisorLow;
bool pitDivisorLowWritten;
uint16_t pitLatch;
bool pitLatchHighNext;

uint16_t PitCount() {
    uint32_t half = pitDivisor & ~1u;
    return static_cast<uint16_t>(half - portAccessCount * 2 % half);
}

}  // namespace

uint8_t PortRead(uint16_t port) {
    ++portAccessCount;
    if (port != kPitChannel0Port) return 0;
    pitLatchHighNext = !pitLatchHighNext;
    return static_cast<uint8_t>(pitLatchHighNext ? pitLatch : pitLatch >> 8);
}

void PortReadRepeat(uint16_t, uint8_t count) { portAccessCount += count; }

void PortWrite(uint16_t port, uint8_t value) {
    ++portAccessCount;
    if (port == OplPort) oplIndex = value;
    if (port == kOplDataPort && oplWriteSink != nullptr) oplWriteSink(oplIndex, value);
    if (port == kPitCommandPort && value == kPitLatchChannel0) {
        pitLatch = PitCount();
        pitLatchHighNext = false;
    }
    if (port == kPitCommandPort && value == kPitChannel0SquareWave) pitDivisorLowWritten = false;
    if (port == kPitChannel0Port) {
        if (!pitDivisorLowWritten) {
            pitDivisorLow = value;
            pitDivisorLowWritten = true;
        } else {
            uint32_t divisor = static_cast<uint32_t>(pitDivisorLow | value << 8);
            pitDivisor = divisor < 2 ? 65536 : divisor;  // 0 stands for 65536; mode 3 takes no 1
            pitDivisorLowWritten = false;
        }
    }
}

void DisableInterrupts() {}
void EnableInterrupts() {}

FarPointer GetInterruptVector(uint8_t number) { return vectors[number]; }
void SetInterruptVector(uint8_t number, FarPointer handler) { vectors[number] = handler; }
FarPointer InterruptEntry(InterruptHandler) { return FarPointer{0x0010, 0x1000}; }

// The tools end through their own main; the exit chain (which InstallTimer joins) ends here.
void ExitProcess(uint8_t code) { std::exit(code); }
