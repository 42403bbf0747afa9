// The RAD 1.0 module format, named once: the player reads it, and the checker, the tune compiler
// and the tests' module builder write or read it with these names. A module is read in place;
// every place in it is a 16-bit offset from its first byte.
//
// The sections, one after the other:
//   header         18 bytes: "RAD " and 12 more bytes of the tracker's name (0-15), the version
//                  0x10 (16), the flags (17): speed 0-4 (ticks per line; 0 means 256), 18.2 ticks
//                  a second 6 (clear: 50), a description follows 7
//   description    only with its flag: text up to a closing 0 byte
//   instruments    each an instrument number 1-31 and its 11 data bytes; a 0 ends the list
//   order list     a length 1-255, then as many entries: a pattern number 0-31, or with bit 7 set
//                  a jump to the order position in bits 0-6
//   pattern table  32 offsets, low byte first, one per pattern; 0 for a pattern with no lines
//   patterns       the stored lines of a pattern, line numbers rising; each line:
//     line byte       line number 0-63 in bits 0-6; bit 7 on the pattern's last stored line
//     channel entries channel byte: channel 0-8 in bits 0-3, bits 4-6 clear, bit 7 on the line's
//                     last entry; note byte: note 0-3 (0 none, 1-12 C# up to C, 15 key off),
//                     octave 4-6, bit 4 of the instrument number 7; instrument/effect byte:
//                     instrument bits 0-3 in 4-7, effect 0-3; a parameter byte when the effect
//                     is not 0
//
// Instrument data, each byte copied into one register of the channel (op: the chip's register
// groups, modulator and carrier operator):
//   0 carrier 0x20+op     1 modulator 0x20+op    2 carrier 0x40+op    3 modulator 0x40+op
//   4 carrier 0x60+op     5 modulator 0x60+op    6 carrier 0x80+op    7 modulator 0x80+op
//   8 feedback and connection 0xC0+ch            9 carrier 0xE0+op   10 modulator 0xE0+op
#pragma once

#include <stdint.h>

// ---- Header -------------------------------------------------------------------------------------
constexpr char kModuleSignature[] = "RAD ";  // the first four bytes
const uint8_t kSignatureSize = 4;
const uint16_t kNameSize = 16;             // signature and tracker name
const uint16_t kVersionOffset = 16;
const uint16_t kFlagsOffset = 17;
const uint16_t kHeaderSize = 18;
const uint8_t kVersion10 = 0x10;

const uint8_t kFlagSpeedBits = 0x1F;
const uint8_t kFlagSlowTempo = 0x40;       // 18.2 ticks per second instead of 50
const uint8_t kFlagDescription = 0x80;

// ---- Instruments --------------------------------------------------------------------------------
const uint8_t kInstrumentCount = 31;
const uint8_t kInstrumentDataSize = 11;

const uint8_t kCarrierCharacterByte = 0;
const uint8_t kModulatorCharacterByte = 1;
const uint8_t kCarrierLevelByte = 2;
const uint8_t kModulatorLevelByte = 3;
const uint8_t kCarrierAttackDecayByte = 4;
const uint8_t kModulatorAttackDecayByte = 5;
const uint8_t kCarrierSustainReleaseByte = 6;
const uint8_t kModulatorSustainReleaseByte = 7;
const uint8_t kConnectionByte = 8;
const uint8_t kCarrierWaveByte = 9;
const uint8_t kModulatorWaveByte = 10;

// ---- Order list and pattern table ---------------------------------------------------------------
const uint8_t kJumpBit = 0x80;             // an order list entry with this bit set is a jump
const uint8_t kJumpTargetBits = 0x7F;
const uint8_t kPatternCount = 32;
const uint16_t kPatternTableSize = 2 * kPatternCount;

// ---- Pattern data -------------------------------------------------------------------------------
const uint8_t kLinesPerPattern = 64;
const uint8_t kLastLineFlag = 0x80;
const uint8_t kLineNumberBits = 0x7F;
const uint8_t kLastEntryFlag = 0x80;
const uint8_t kChannelNumberBits = 0x0F;

const uint8_t kNoteBits = 0x0F;
const uint8_t kInstrumentHighBit = 0x80;   // note byte: bit 4 of the instrument number
const uint8_t kEffectBits = 0x0F;
const uint8_t kLastNote = 12;              // notes 1-12, C# up to C
const uint8_t kKeyOffNote = 15;

const uint8_t kEntrySize = 3;              // channel, note, instrument/effect
const uint8_t kEntryWithParameterSize = 4;

// Effects, by the number in the instrument/effect byte.
const uint8_t kEffectPitchSlideUp = 0x1;
const uint8_t kEffectPitchSlideDown = 0x2;
const uint8_t kEffectToneSlide = 0x3;
const uint8_t kEffectToneAndVolumeSlide = 0x5;
const uint8_t kEffectVolumeSlide = 0xA;
const uint8_t kEffectSetVolume = 0xC;
const uint8_t kEffectPatternBreak = 0xD;
const uint8_t kEffectSetSpeed = 0xF;
// A volume slide parameter below 50 is quieter by that much; from 50 on louder by parameter - 50.
const uint8_t kVolumeSlideLouderFrom = 50;

inline uint8_t NoteOf(uint8_t noteByte) { return noteByte & kNoteBits; }
inline uint8_t OctaveOf(uint8_t noteByte) { return (noteByte >> 4) & 7; }
inline uint8_t EffectOf(uint8_t instrumentEffect) { return instrumentEffect & kEffectBits; }
inline uint8_t InstrumentOf(uint8_t noteByte, uint8_t instrumentEffect) {
    return static_cast<uint8_t>((noteByte & kInstrumentHighBit) >> 3 | instrumentEffect >> 4);
}
// The size of a channel entry from its instrument/effect byte: a parameter follows any effect.
inline uint8_t EntrySize(uint8_t instrumentEffect) {
    return EffectOf(instrumentEffect) ? kEntryWithParameterSize : kEntrySize;
}
