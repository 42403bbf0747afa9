// Setting a module up to play, and stopping it: the player's state and instrument table.
#include "player/internals.h"

PlayerState player;
uint16_t InstrumentTable[kInstrumentCount];

namespace {

// How long a release from full level lasts at the chip's fastest rate, 2.4 ms, in the timer's
// input clocks.
const uint16_t kFastestReleaseClocks = 2864;
// By register group (the register's number / 0x20): every operator at full attenuation and the
// fastest release (sustain level 0, release rate 15); every other register 0, the keys off.
const uint8_t kReleasingGroupValues[6] = {0, 0, 0x3F, 0, 0x0F, 0};
// The last register of that pass: the last channel's key. Those above are left to the zeros.
const uint8_t kLastKeyRegister = kOplKeyBlockGroup + kChannelCount - 1;

// Offset of the order length byte: past the description, if any, and the instrument list,
// recording each instrument's place when `record` is set. 0 when the sections run past 0xFFFF,
// which a module never does, so that a module without its end markers cannot loop for ever.
uint16_t FindOrderList(bool record) {
    uint16_t offset = kHeaderSize;
    bool inDescription = (ModuleByte(kFlagsOffset) & kFlagDescription) != 0;
    for (;;) {
        uint8_t number = ModuleByte(offset);  // or a character of the description
        if (++offset == 0) return 0;
        if (inDescription) {  // passed over up to and including its closing 0
            inDescription = number != 0;
            continue;
        }
        if (number == 0) return offset;
        // A number above 31 has no entry; its record is passed over.
        if (record && number <= kInstrumentCount) InstrumentTable[number - 1] = offset;
        if (offset > 0xFFFF - kInstrumentDataSize) return 0;
        offset = static_cast<uint16_t>(offset + kInstrumentDataSize);
    }
}

}  // namespace

uint8_t SetupModule(ModuleImage module) {
    if (!timerHooked) return kSetupTimerNotInstalled;
    StopMusic();
    OplWrite(kOplWaveformSelectRegister, kOplWaveformSelectEnable);
    OplWrite(kOplNoteSelectRegister, 0x00);  // composite sine mode off, note select 0
    OplWrite(kOplRhythmRegister, 0x00);      // rhythm off, the smaller tremolo and vibrato depths
    player.moduleBase = module;
    // The four bytes as one number: one comparison in the program, whatever module it carries.
    uint32_t signature = ModuleByte(0) | ModuleByte(1) << 8 | ModuleByte(2) << 16 |
                         static_cast<uint32_t>(ModuleByte(3)) << 24;
    if (signature != static_cast<uint32_t>(kModuleSignature[0] | kModuleSignature[1] << 8 |
                                           kModuleSignature[2] << 16 | kModuleSignature[3] << 24)) {
        return kSetupBadSignature;
    }
    if (ModuleByte(kVersionOffset) != kVersion10) return kSetupBadVersion;

    uint8_t flags = ModuleByte(kFlagsOffset);
    // Refused before anything changes: an order list with no pattern to start from.
    uint16_t orderOffset = FindOrderList(false);
    if (orderOffset == 0) return kSetupBadLayout;
    uint8_t orderLength = ModuleByte(orderOffset);
    if (orderLength == 0 || orderOffset > static_cast<uint16_t>(0xFFFF - kPatternTableSize - orderLength) ||
        (ModuleByte(static_cast<uint16_t>(orderOffset + 1)) & kJumpBit)) {
        return kSetupBadLayout;
    }

    player.speed = static_cast<uint8_t>(flags & kFlagSpeedBits);
    SelectTempo(static_cast<uint8_t>(flags & kFlagSlowTempo));
    // Entries are offsets into whichever module is set up, so none may outlive its module.
    for (uint8_t i = 0; i < kInstrumentCount; ++i) InstrumentTable[i] = 0;
    FindOrderList(true);
    player.orderLength = orderLength;
    player.orderList = static_cast<uint16_t>(orderOffset + 1);
    player.patternTable = static_cast<uint16_t>(player.orderList + orderLength);
    player.patternPointer = PatternStart(ModuleByte(player.orderList));
    player.orderPosition = 0;
    player.speedCountdown = 0;
    player.line = 0;
    InterruptFence();
    player.playing = 1;
    return kSetupPlaying;
}

void StopMusic() {
    player.playing = 0;
    // Whatever a tick left queued goes out before the silence, in order; from here on the timer
    // interrupt does what there is to do itself.
    playingInForeground = 0;
    WriteQueuedWrites();
    // Zeros written over sounding notes would freeze each operator where it stands (release rate
    // 0 holds its envelope, F-number 0 its phase): a level left on the output, and a tone for the
    // next program that keys a channel on. So first every operator is turned down and keyed off
    // with the fastest release (what else this pass writes is written under full attenuation),
    // and the release is let run out.
    for (uint16_t reg = kOplLevelGroup; reg <= kLastKeyRegister; ++reg) {
        OplWrite(static_cast<uint8_t>(reg), kReleasingGroupValues[reg >> 5]);
    }
    uint16_t start = TimerClock();
    while (static_cast<uint16_t>(TimerClock() - start) < kFastestReleaseClocks) {
    }
    // Every register from the first operator's up, also those the chip does not decode.
    for (uint16_t reg = kOplCharacterGroup; reg <= kOplLastRegister; ++reg) {
        OplWrite(static_cast<uint8_t>(reg), 0);
    }
}
