// The PC's hardware as the program reaches it: every port, register and bit that the core, the
// simulated PC and the probe of the end-to-end tests use, named once. The real machine and the
// simulated one both answer to these numbers; no other file writes them out.
//
// Interrupt controller (8259, the master)
//   0x20  command: 0x20 ends the interrupt in service (non-specific end of interrupt);
//         read: the request register
//   0x21  interrupt mask
//   IRQ n arrives as interrupt 08h + n: IRQ 0 the timer (08h), IRQ 1 the keyboard (09h).
//   The BIOS timer handler calls interrupt 1Ch on every tick.
//
// Programmable interval timer (8253/8254), input clock 1,193,182 Hz
//   0x40  channel 0 data (raises IRQ 0)       0x42  channel 2 data (the speaker's tone)
//   0x43  command: channel 6-7, access 4-5 (11: low byte, then high byte; 00: latch the count
//         for reading), mode 1-3, BCD 0. A divisor of 0 counts as 65536.
//
// Keyboard controller and port B
//   0x60  data: the scan code; bit 7 is set in a release and in the prefixes 0xE0 and 0xE1
//   0x61  port B: bit 7 acknowledges the keyboard's byte (set, then clear again); bit 0 gates
//         timer channel 2, bit 1 lets it drive the speaker
//
// VGA, colour addressing
//   0x3D4 CRT controller index                 0x3D5 CRT controller data
//         0x08  preset row scan: the top row's first scan line 0-4, byte panning 5-6, 7 spare
//         0x0C  start address high             0x0D  start address low (in character cells)
//   0x3DA input status 1 (read): display disabled 0 (any blanking), vertical retrace 3;
//         written: feature control
//   Text memory at segment 0xB800: 80 cells a row, each a character byte and an attribute byte.
//
// OPL2 FM chip: registers are write-only, written as index, then value
//   0x388 index (write), status (read)         0x389 data
//   0x01     waveform selection enable 5
//   0x08     composite sine mode 7, note select 6
//   0x20+op  tremolo 7, vibrato 6, sustain 5, key scale rate 4, frequency multiple 0-3
//   0x40+op  key scale level 6-7, attenuation 0-5 (0 is loudest)
//   0x60+op  attack 4-7, decay 0-3
//   0x80+op  sustain level 4-7, release 0-3
//   0xA0+ch  F-number bits 0-7
//   0xB0+ch  key-on 5, block 2-4, F-number bits 8-9
//   0xBD     tremolo depth 7, vibrato depth 6, rhythm mode 5, drums 0-4
//   0xC0+ch  feedback 1-3, connection 0 (set: additive)
//   0xE0+op  waveform 0-1
//   op is an operator offset: channel ch's modulator is at 0x00, 0x01, 0x02, 0x08, 0x09, 0x0A,
//   0x10, 0x11 or 0x12, its carrier 3 above. The highest register is 0xF5.
//
// Memory
//   0000:0000  the interrupt vector table, four bytes a vector: offset, then segment
//   0040:001A  BIOS keyboard buffer head; 001C its tail; 001E-003D the buffer, 16 words
//   0040:006C  BIOS timer ticks since midnight, 32 bits
#pragma once

#include <stdint.h>

// ---- Interrupt controller and vectors -----------------------------------------------------------
const uint16_t kPicCommandPort = 0x20;
const uint16_t kPicMaskPort = 0x21;
const uint8_t kEndOfInterrupt = 0x20;   // non-specific: ends the interrupt being served
const uint8_t kFirstIrqVector = 0x08;
const uint8_t kTimerIrq = 0;
const uint8_t kKeyboardIrq = 1;
const uint8_t kTimerVector = 0x08;      // IRQ 0
const uint8_t kKeyboardVector = 0x09;   // IRQ 1
const uint8_t kUserTickVector = 0x1C;   // called by the BIOS timer handler on every tick

// ---- Programmable interval timer ----------------------------------------------------------------
const uint16_t kPitChannel0Port = 0x40;
const uint16_t kPitChannel2Port = 0x42;
const uint16_t kPitCommandPort = 0x43;
const uint32_t kPitInputHz = 1193182;   // the timer's input clock

const uint8_t kPitChannelBits = 0xC0;
const uint8_t kPitAccessBits = 0x30;
const uint8_t kPitAccessLowThenHigh = 0x30;
const uint8_t kPitChannel0SquareWave = 0x36;   // channel 0, low then high byte, mode 3, binary
const uint8_t kPitChannel2RateGenerator = 0xB4;  // channel 2, low then high byte, mode 2
const uint8_t kPitChannel2SquareWave = 0xB6;   // channel 2, low then high byte, mode 3
const uint8_t kPitChannel2Latch = 0x80;        // channel 2, its count latched for reading
const uint8_t kPitLatchChannel0 = 0x00;        // channel 0, its count latched for reading

// ---- Keyboard controller and port B -------------------------------------------------------------
const uint16_t kKeyboardDataPort = 0x60;
const uint16_t kKeyboardControlPort = 0x61;    // port B
const uint8_t kKeyboardAcknowledge = 0x80;     // port B bit 7: clears the keyboard's byte
const uint8_t kTimer2Gate = 0x01;              // port B bit 0
const uint8_t kSpeakerData = 0x02;             // port B bit 1

// Set-1 scan codes: a make code, the same with bit 7 set on release, 0xE0 before a key of the
// separate cursor block (0xE1 before Pause).
const uint8_t kScanReleaseBit = 0x80;
const uint8_t kScanPrefix = 0xE0;
const uint8_t kScanPausePrefix = 0xE1;
const uint8_t kScanEsc = 0x01;
const uint8_t kScanEnter = 0x1C;
const uint8_t kScanUp = 0x48;
const uint8_t kScanPgUp = 0x49;
const uint8_t kScanDown = 0x50;
const uint8_t kScanPgDn = 0x51;

// ---- VGA ----------------------------------------------------------------------------------------
const uint16_t kCrtcIndexPort = 0x3D4;
const uint16_t kCrtcDataPort = 0x3D5;
const uint16_t kInputStatusPort = 0x3DA;

const uint8_t kCrtcPresetRowScan = 0x08;
const uint8_t kCrtcStartAddressHigh = 0x0C;
const uint8_t kCrtcStartAddressLow = 0x0D;
const uint8_t kPresetRowScanBits = 0x1F;       // register 0x08 bits 0-4

const uint8_t kStatusDisplayDisabled = 0x01;   // horizontal or vertical blanking
const uint8_t kStatusVerticalRetrace = 0x08;

const uint16_t kTextSegment = 0xB800;

// ---- OPL2 FM chip -------------------------------------------------------------------------------
const uint16_t OplPort = 0x388;                // index (and status) port
const uint16_t kOplDataPort = OplPort + 1;
const uint8_t kChannelCount = 9;

const uint8_t kOplWaveformSelectRegister = 0x01;
const uint8_t kOplWaveformSelectEnable = 0x20;
const uint8_t kOplNoteSelectRegister = 0x08;
const uint8_t kOplRhythmRegister = 0xBD;
const uint8_t kOplRhythmMode = 0x20;
const uint8_t kOplLastRegister = 0xF5;

// Register groups: an operator's register is the group plus its operator offset, a channel's
// register the group plus the channel number.
const uint8_t kOplCharacterGroup = 0x20;
const uint8_t kOplLevelGroup = 0x40;
const uint8_t kOplAttackDecayGroup = 0x60;
const uint8_t kOplSustainReleaseGroup = 0x80;
const uint8_t kOplWaveformGroup = 0xE0;
const uint8_t kOplFrequencyLowGroup = 0xA0;
const uint8_t kOplKeyBlockGroup = 0xB0;
const uint8_t kOplFeedbackConnectionGroup = 0xC0;
const uint8_t kOplCarrierOffset = 3;           // a channel's carrier lies 3 above its modulator

const uint8_t kOplKeyOn = 0x20;                // 0xB0+ch bit 5
const uint8_t kOplFNumberHighBits = 0x03;      // 0xB0+ch bits 0-1: F-number bits 8-9
const uint8_t kOplKeyScaleLevelBits = 0xC0;    // 0x40+op bits 6-7
const uint8_t kOplAttenuationBits = 0x3F;      // 0x40+op bits 0-5

inline uint8_t OplCarrierLevel(uint8_t modulatorOffset) {
    return static_cast<uint8_t>(kOplLevelGroup + kOplCarrierOffset + modulatorOffset);
}
inline uint8_t OplFrequencyLow(uint8_t channel) {
    return static_cast<uint8_t>(kOplFrequencyLowGroup + channel);
}
inline uint8_t OplKeyBlock(uint8_t channel) {
    return static_cast<uint8_t>(kOplKeyBlockGroup + channel);
}
inline uint8_t OplFeedbackConnection(uint8_t channel) {
    return static_cast<uint8_t>(kOplFeedbackConnectionGroup + channel);
}

// ---- Memory -------------------------------------------------------------------------------------
const uint16_t kVectorTableSegment = 0x0000;
const uint16_t kBiosDataSegment = 0x0040;
const uint16_t kBiosKeyHeadOffset = 0x001A;
const uint16_t kBiosKeyTailOffset = 0x001C;
const uint16_t kBiosKeyBufferStart = 0x001E;
const uint16_t kBiosKeyBufferEnd = 0x003E;
const uint16_t kBiosTickCountOffset = 0x006C;
