// Channel 0 of the programmable interval timer, shared by both machines: programming its rate,
// and a clock read off its count, so that waits and frame times are measured in time rather than
// in reads of whatever port is polled.
#include "machine/machine.h"
#include "machine/pc_hardware.h"

namespace {

// In mode 3 the count runs down by two per input clock from the divisor (rounded down to even)
// through each half of the period. 0 stands for 65536, whose even value is 0 again modulo 65536.
uint16_t halfPeriodCount;
uint16_t lastCount;
uint16_t clock;

}  // namespace

void SetTimerDivisor(uint16_t divisor) {
    PortWrite(kPitCommandPort, kPitChannel0SquareWave);
    PortWrite(kPitChannel0Port, static_cast<uint8_t>(divisor));
    PortWrite(kPitChannel0Port, static_cast<uint8_t>(divisor >> 8));
    halfPeriodCount = static_cast<uint16_t>(divisor & ~1u);
}

uint16_t TimerClock() {
    PortWrite(kPitCommandPort, kPitLatchChannel0);
    uint8_t low = PortRead(kPitChannel0Port);
    uint8_t high = PortRead(kPitChannel0Port);
    uint16_t count = static_cast<uint16_t>(low | high << 8);
    uint16_t down = static_cast<uint16_t>(lastCount - count);
    if (count > lastCount) down = static_cast<uint16_t>(down + halfPeriodCount);  // a new half began
    lastCount = count;
    clock = static_cast<uint16_t>(clock + down / 2);
    return clock;
}
