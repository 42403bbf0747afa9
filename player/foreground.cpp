// Playing the music in the viewer's spare time. A tick that starts notes on all nine channels
// writes the chip for several milliseconds; run from the timer interrupt it could hide a vertical
// retrace (a two-line pulse) from the viewer, which then loses its frame. So while the viewer runs
// its frames, the interrupt only counts the ticks that fall due and the foreground plays them
// while it waits for each retrace: every register write goes to the chip at once while the gate
// says a frame does not need the time, and waits in the queue, in order, while it does.
#include "player/internals.h"

volatile uint8_t playingInForeground;
bool (*chipWriteGate)();

namespace {

volatile uint8_t ticksCounted;  // by the timer interrupt while the foreground plays
volatile uint8_t ticksPlayed;   // by the foreground
const uint8_t kMostTicksDue = 3;

// Register and value pairs, oldest first, from the start again whenever it runs empty: a tick
// starts only then. Room for the heaviest tick (153 writes); a larger one writes what is queued
// at once.
const uint16_t kQueueBytes = 2 * 256;
uint8_t queued[kQueueBytes];
uint16_t queueHead;
uint16_t queueEnd;   // 0 when the queue is empty

void WriteOldest() {
    WriteChip(queued[queueHead], queued[queueHead + 1]);
    queueHead = static_cast<uint16_t>(queueHead + 2);
    if (queueHead == queueEnd) queueHead = queueEnd = 0;
}

}  // namespace

bool ChipTakesWriteNow() { return queueEnd == 0 && chipWriteGate(); }

void QueueWrite(uint8_t reg, uint8_t value) {
    if (queueEnd == kQueueBytes) WriteQueuedWrites();
    queued[queueEnd] = reg;
    queued[queueEnd + 1] = value;
    queueEnd = static_cast<uint16_t>(queueEnd + 2);
}

void WriteQueuedWrites() {
    while (queueEnd != 0) WriteOldest();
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

void ForegroundPlayStep() {
    if (queueEnd != 0) {
        while (queueEnd != 0 && chipWriteGate()) WriteOldest();
    } else if (ticksPlayed != ticksCounted) {
        ++ticksPlayed;
        TickPlayer();
    }
}

void EndForegroundPlay() {
    // The tick in progress goes out whole; ticks still due are dropped, as the music ends here.
    // From now on the timer interrupt plays every tick itself.
    WriteQueuedWrites();
    playingInForeground = 0;
}
