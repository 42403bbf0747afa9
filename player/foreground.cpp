// Playing the music in the viewer's spare time. A tick that starts notes on all nine channels
// writes the chip for several milliseconds; run from the timer interrupt it could hide a vertical
// retrace (a two-line pulse) from the viewer, which then loses its frame. So while the viewer runs
// its frames, the interrupt only counts the ticks that fall due and the foreground plays them
// while it waits for each retrace: every register write goes to the chip at once while the gate
// says a frame does not need the time, and waits in the queue, in order, while it does.
#include "player/internals.h"

volatile uint8_t playingInForeground;
uint8_t (*chipWriteGate)();

namespace {

volatile uint8_t ticksCounted;  // by the timer interrupt while the foreground plays
volatile uint8_t ticksPlayed;   // by the foreground
const uint8_t kMostTicksDue = 3;
uint8_t writesGranted; // by the gate, still to go before it is asked again

// More than one tick's writes, even the heaviest (153); a larger tick lets its oldest go at once.
const uint16_t kQueueSize = 256;
uint8_t queuedRegisters[kQueueSize];
uint8_t queuedValues[kQueueSize];
uint8_t queueHead;       // wraps round with the 256 entries
uint16_t queueLength;

void WriteOldest() {
    WriteChip(queuedRegisters[queueHead], queuedValues[queueHead]);
    ++queueHead;
    --queueLength;
}

bool GateOpen() {
    if (writesGranted == 0) writesGranted = chipWriteGate == 0 ? 255 : chipWriteGate();
    if (writesGranted == 0) return false;
    --writesGranted;
    return true;
}

}  // namespace

bool ChipTakesWriteNow() { return queueLength == 0 && GateOpen(); }

void QueueWrite(uint8_t reg, uint8_t value) {
    if (queueLength == kQueueSize) WriteOldest();
    uint8_t place = static_cast<uint8_t>(queueHead + queueLength);
    queuedRegisters[place] = reg;
    queuedValues[place] = value;
    ++queueLength;
}

void WriteQueuedWrites() {
    while (queueLength != 0) WriteOldest();
}

void PlayTick() {
    if (!playingInForeground) {
        TickPlayer();
        return;
    }
    // A machine too slow for the module falls behind: beyond a few ticks due, the next is dropped,
    // as the interrupt controller itself drops a timer interrupt that comes while one waits.
    if (static_cast<uint8_t>(ticksCounted - ticksPlayed) < kMostTicksDue) ++ticksCounted;
}

void BeginForegroundPlay() {
    ticksPlayed = ticksCounted;
    playingInForeground = 1;
}

bool ForegroundPlayStep() {
    writesGranted = 0;  // a grant holds for the step it was given in
    if (queueLength != 0) {
        bool wrote = false;
        while (queueLength != 0 && GateOpen()) {
            WriteOldest();
            wrote = true;
        }
        return wrote;
    }
    if (ticksPlayed == ticksCounted) return false;
    ++ticksPlayed;
    TickPlayer();
    return true;
}

void EndForegroundPlay() {
    // The tick in progress goes out whole; ticks still due are dropped, as the music ends here.
    // From now on the timer interrupt plays every tick itself.
    WriteQueuedWrites();
    playingInForeground = 0;
}
