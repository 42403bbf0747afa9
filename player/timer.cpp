// The timer service: drives the player from interrupt 08h at the module's tempo while the handler
// found there keeps its 18.2 Hz, and gives the interrupt and the timer back at every end.
#include "player/internals.h"

volatile uint8_t timerHooked;
volatile uint8_t timerFast;
volatile uint8_t fastTempo;
volatile uint16_t tickAccumulator;
volatile uint16_t timerDivisor;
FarPointer previousTimerVector;
ExitHandler previousExitHandler;

namespace {

// The clock the tempo divisor is worked out from. Not the timer's true input clock (kPitInputHz,
// 1,193,182 Hz): this figure gives 23861 for 50 Hz, the divisor the player is to program, where the
// true clock would give 23863.
const uint32_t kTempoClockHz = 1193080;
const uint16_t kFastTempoHz = 50;

}  // namespace

void InstallTimer() {
    if (timerHooked) return;
    DisableInterrupts();
    previousTimerVector = GetInterruptVector(kTimerVector);
    previousExitHandler = currentExitHandler;
    currentExitHandler = PlayerExitHandler;
    SetInterruptVector(kTimerVector, InterruptEntry(TimerInterrupt));
    timerHooked = 1;
    timerFast = 0;  // the timer keeps its rate: every interrupt is passed on
    EnableInterrupts();
}

void RemoveTimer() {
    if (!timerHooked) return;
    DisableInterrupts();
    SetInterruptVector(kTimerVector, previousTimerVector);
    if (timerFast) RestorePitRate();
    EnableInterrupts();
    timerHooked = 0;
}

void PlayerExitHandler() {
    currentExitHandler = previousExitHandler;
    StopMusic();    // playing cleared first, so the interrupt leaves the chip alone meanwhile
    RemoveTimer();
}

void SetPitRate(uint16_t hz) {
    uint16_t divisor = static_cast<uint16_t>(kTempoClockHz / hz);
    SetTimerDivisor(divisor);
    timerDivisor = divisor;
    tickAccumulator = 0;
}

void RestorePitRate() { SetTimerDivisor(0); }  // 0 counts as 65536, the BIOS rate

void SelectTempo(uint8_t slow) {
    if (slow) {
        fastTempo = 0;
        if (timerFast) {
            DisableInterrupts();
            timerFast = 0;
            RestorePitRate();
            EnableInterrupts();
        }
        return;
    }
    fastTempo = 1;
    if (!timerFast) {
        DisableInterrupts();
        timerFast = 1;
        SetPitRate(kFastTempoHz);
        EnableInterrupts();
    }
}

FarPointer TimerInterrupt() {
    uint16_t accumulator = static_cast<uint16_t>(tickAccumulator + timerDivisor);
    tickAccumulator = accumulator;
    // The sum wraps once per 65536 input clocks: the earlier handler's own rate.
    bool wrap = accumulator < timerDivisor;
    if (fastTempo || !timerFast || wrap) PlayTick();
    if (!timerFast || wrap) return PassOnInterrupt(previousTimerVector);
    PortWrite(kPicCommandPort, kEndOfInterrupt);
    return kReturnFromInterrupt;
}
