// The keyboard and its controller: set-1 scan codes on port 0x60, IRQ 1, the port 0x61
// acknowledge, and the typematic repeat of the held key.
#include "machine/sim/keyboard.h"

#include <algorithm>

#include "machine/sim/pc.h"

namespace {

// Appends to the ring buffer and drops the byte when the buffer is full. Each byte holds the
// serial line for kKeyboardByteNs, so a prefixed key queued at t has 0xE0 ready at t and its code
// at t + 1 ms.
void Queue(uint8_t byte, uint64_t whenNs) {
    KeyboardState& keyboard = pc->keyboard;
    if (keyboard.queueCount == kKeyboardQueueSize) return;
    uint64_t readyNs = std::max(whenNs, keyboard.lineFreeNs);
    keyboard.lineFreeNs = readyNs + kKeyboardByteNs;
    // For example, head 62 and count 3 give slot (62 + 3) % 64 = 1.
    uint32_t slot = (keyboard.queueHead + keyboard.queueCount) % kKeyboardQueueSize;
    keyboard.queue[slot] = byte;
    keyboard.queueReadyNs[slot] = readyNs;
    ++keyboard.queueCount;
}

// Both press and release send the prefix first; the break code is the make code with the release
// bit set.
void QueueKey(uint16_t key, bool down, uint64_t whenNs) {
    if (key >> 8 == kScanPrefix) Queue(kScanPrefix, whenNs);
    uint8_t code = static_cast<uint8_t>(key & ~kScanReleaseBit);
    Queue(down ? code : static_cast<uint8_t>(code | kScanReleaseBit), whenNs);
}

// Key events and repeats that have fallen due, in time order.
void RunKeyboard() {
    // Merges script events and repeats by time, queueing everything due by now before returning.
    KeyboardState& keyboard = pc->keyboard;
    const std::vector<KeyEvent>& events = simOptions.keys;
    for (;;) {
        bool eventDue = keyboard.nextKeyEvent < events.size() &&
                        events[keyboard.nextKeyEvent].timeNs <= pc->timeNs;
        bool repeatDue = keyboard.heldKey != 0 && keyboard.nextRepeatNs <= pc->timeNs;
        // On equal times the event goes first, so a release at the very instant of a repeat stops
        // it unqueued.
        if (repeatDue && (!eventDue || keyboard.nextRepeatNs < events[keyboard.nextKeyEvent].timeNs)) {
            QueueKey(keyboard.heldKey, true, keyboard.nextRepeatNs);
            // The rate code is read at each step, so a new rate applies from the next repeat.
            keyboard.nextRepeatNs += TypematicPeriodNs(pc->typematicRateCode);
        } else if (eventDue) {
            const KeyEvent& event = events[keyboard.nextKeyEvent++];
            QueueKey(event.key, event.down, event.timeNs);
            // Only the key pressed last repeats, and only until it is released.
            if (event.down) {
                keyboard.heldKey = event.key;
                keyboard.nextRepeatNs = event.timeNs + TypematicDelayNs(pc->typematicDelayCode);
            } else if (event.key == keyboard.heldKey) {
                keyboard.heldKey = 0;
            }
        } else {
            return;
        }
    }
}

}  // namespace

uint64_t TypematicDelayNs(uint8_t delayCode) {
    // Only bits 0-1 count: code 0 gives 250 ms, code 3 gives 1 s.
    return static_cast<uint64_t>((delayCode & 3) + 1) * 250000000ull;
}

// Period = (8 + bits 0-2) × 2^(bits 3-4) / 240 s: code 0 is 30 a second, code 31 is 2.
uint64_t TypematicPeriodNs(uint8_t rateCode) {
    // For example, code 0x0B has bits 0-2 = 3, giving 11, and bits 3-4 = 1 doubles that to 22
    // units; 22 × 1e9 / 240 truncates to 91666666 ns.
    uint64_t units = static_cast<uint64_t>(8 + (rateCode & 7)) << (rateCode >> 3 & 3);
    return units * kNsPerSecond / 240;
}

void KeyboardReset() {
    // Value-initialises every field, so the queue is empty and no key is held. The stable sort
    // keeps script order among equal times, which nextKeyEvent relies on.
    pc->keyboard = KeyboardState();
    std::stable_sort(simOptions.keys.begin(), simOptions.keys.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.timeNs < b.timeNs; });
}

void KeyboardAdvance() {
    KeyboardState& keyboard = pc->keyboard;
    RunKeyboard();
    // At most one byte moves per call, and only once the previous one is acknowledged and the
    // acknowledge bit has been written clear again.
    if (keyboard.outputFull || (keyboard.portB & kKeyboardAcknowledge)) return;
    if (keyboard.queueCount == 0) return;
    // Only the head's ready time is checked; later bytes are never ready sooner because lineFreeNs
    // only grows.
    if (keyboard.queueReadyNs[keyboard.queueHead] > pc->timeNs) return;
    keyboard.outputByte = keyboard.queue[keyboard.queueHead];
    keyboard.queueHead = (keyboard.queueHead + 1) % kKeyboardQueueSize;
    --keyboard.queueCount;
    keyboard.outputFull = true;
    RaiseIrq(kKeyboardIrq);
}

uint8_t KeyboardPortRead(uint16_t port) {
    // Any port other than the data port reads port B as last written.
    return port == kKeyboardDataPort ? pc->keyboard.outputByte : pc->keyboard.portB;
}

void KeyboardPortWrite(uint16_t /* port B */, uint8_t value) {
    pc->keyboard.portB = value;
    // The byte stays in outputByte, so port 0x60 still reads it after the acknowledge.
    if (value & kKeyboardAcknowledge) pc->keyboard.outputFull = false;
}

// The byte still waits for the serial line behind any bytes already queued.
void KeyboardSendByte(uint8_t byte) { Queue(byte, pc->timeNs); }
