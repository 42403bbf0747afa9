// The only code that touches the FM chip: register writes with the chip's delays, and a channel's
// pitch and volume worked out from the shadows of its write-only registers.
#include "player/internals.h"

const uint8_t OperatorBase[kChannelCount] = {0x20, 0x21, 0x22, 0x28, 0x29, 0x2A, 0x30, 0x31, 0x32};

ChannelState channels[kChannelCount];

namespace {

// The chip needs 3.3 µs after an index write and 23 µs after a data write before the next access;
// reads of the status port take about 1 µs each on the ISA bus.
const uint8_t kReadsAfterIndex = 6;
const uint8_t kReadsAfterData = 22;

const uint8_t kKeyOnAndSpare = 0xE0;  // key-on and bits 6-7, carried over by SetPitch
const uint8_t kFullVolume = 63;

}  // namespace

void WriteChip(uint8_t reg, uint8_t value) {
    PortWrite(OplPort, reg);
    PortReadRepeat(OplPort, kReadsAfterIndex);
    PortWrite(kOplDataPort, value);
    PortReadRepeat(OplPort, kReadsAfterData);
}

void OplWrite(uint8_t reg, uint8_t value) {
    if (playingInForeground && !ChipTakesWriteNow()) {
        QueueWrite(reg, value);
        return;
    }
    WriteChip(reg, value);
}

uint16_t GetPitch(uint8_t channel) {
    const ChannelState& state = channels[channel];
    uint16_t fNumber =
        static_cast<uint16_t>((state.keyBlock & kOplFNumberHighBits) << 8 | state.freqLow);
    uint16_t block = static_cast<uint16_t>((state.keyBlock >> 2) & 7);
    return LinearPitch(block, fNumber);
}

void SetPitch(uint8_t channel, uint16_t pitch) {
    ChannelState& state = channels[channel];
    uint16_t quotient = static_cast<uint16_t>(pitch / kBlockWidth);  // at most 190
    uint16_t fNumber = static_cast<uint16_t>(pitch % kBlockWidth + kPitchBase);
    // Above block 7 the quotient's higher bits spill onto key-on and bits 6-7: OR-ed, so a spill
    // can switch the key on but never off.
    state.keyBlock = static_cast<uint8_t>((state.keyBlock & kKeyOnAndSpare) |
                                          static_cast<uint8_t>(quotient << 2) | (fNumber >> 8));
    OplWrite(OplKeyBlock(channel), state.keyBlock);
    state.freqLow = static_cast<uint8_t>(fNumber);
    OplWrite(OplFrequencyLow(channel), state.freqLow);
}

void SetVolume(uint8_t channel, uint8_t volume) {
    ChannelState& state = channels[channel];
    if (volume > kFullVolume) volume = kFullVolume;  // 64 must not wrap round to silence
    state.carrierLevel = static_cast<uint8_t>((state.carrierLevel & kOplKeyScaleLevelBits) |
                                              (kFullVolume - volume));
    OplWrite(OplCarrierLevel(ModulatorOffset(channel)), state.carrierLevel);
}
