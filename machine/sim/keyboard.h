// The keyboard and its controller: key events at virtual times (SimOptions::keys) become set-1
// make and break codes, 0xE0 first for a key of the separate cursor block; a held key repeats its
// make code at the typematic delay and rate in force. The bytes travel one at a time: each one
// waits in the controller's output buffer (port 0x60, IRQ 1) until it is acknowledged by setting
// bit 7 of port 0x61, and the next one comes only once that bit is clear again.
#pragma once

#include <stdint.h>

const uint32_t kKeyboardQueueSize = 64;   // bytes in flight; more are lost, as on a busy keyboard
const uint64_t kKeyboardByteNs = 1000000;  // one byte on the keyboard's serial line, about 1 ms

struct KeyboardState {
    uint8_t portB;               // port 0x61 as last written
    uint8_t outputByte;          // port 0x60
    bool outputFull;             // waiting for its acknowledge
    uint8_t queue[kKeyboardQueueSize];
    uint64_t queueReadyNs[kKeyboardQueueSize];
    uint32_t queueHead;
    uint32_t queueCount;
    uint64_t lineFreeNs;         // when the serial line can carry the next byte
    uint32_t nextKeyEvent;       // into SimOptions::keys, which is kept in time order
    uint16_t heldKey;            // the key that repeats, or 0
    uint64_t nextRepeatNs;
};

void KeyboardReset();
// Called whenever the clock has moved on.
void KeyboardAdvance();
// Port 0x60 and port B (0x61) read; port B written.
uint8_t KeyboardPortRead(uint16_t port);
void KeyboardPortWrite(uint16_t port, uint8_t value);

// Sends one raw byte from the keyboard now (an acknowledge, a prefix, a reply), for tests.
void KeyboardSendByte(uint8_t byte);

// The typematic timing of the BIOS table: delay codes 0-3 and rate codes 0-31.
uint64_t TypematicDelayNs(uint8_t delayCode);
uint64_t TypematicPeriodNs(uint8_t rateCode);
