// One channel entry of a pattern line: key-off, instrument, key-on, then its effect command.
#include "player/internals.h"

const uint16_t NoteFrequencyTable[13] = {
    0,                                            // no note
    363, 385, 408, 432, 458, 485, 514, 544, 577,  // C# D D# E F F# G G# A
    611, 647, 686,                                // A# B C (686: one past the block's top)
};

namespace {

// Each operator register group, modulator first, then the carrier; the channel's feedback and
// connection register comes last.
const uint8_t kInstrumentRegisters[10] = {
    kOplCharacterGroup,      kOplCharacterGroup + kOplCarrierOffset,
    kOplLevelGroup,          kOplLevelGroup + kOplCarrierOffset,
    kOplAttackDecayGroup,    kOplAttackDecayGroup + kOplCarrierOffset,
    kOplSustainReleaseGroup, kOplSustainReleaseGroup + kOplCarrierOffset,
    kOplWaveformGroup,       kOplWaveformGroup + kOplCarrierOffset,
};
const uint8_t kInstrumentBytes[10] = {
    kModulatorCharacterByte,      kCarrierCharacterByte,
    kModulatorLevelByte,          kCarrierLevelByte,
    kModulatorAttackDecayByte,    kCarrierAttackDecayByte,
    kModulatorSustainReleaseByte, kCarrierSustainReleaseByte,
    kModulatorWaveByte,           kCarrierWaveByte,
};

bool IsNote(uint8_t note) { return note >= 1 && note <= kLastNote; }

// Effects 0xA and 5: below 50 quieter by the parameter, from 50 on louder by parameter - 50.
int8_t VolumeSlideFrom(uint8_t parameter) {
    if (parameter < kVolumeSlideLouderFrom) return static_cast<int8_t>(parameter);
    return static_cast<int8_t>(static_cast<uint8_t>(kVolumeSlideLouderFrom - parameter));
}

}  // namespace

uint8_t NoteEvent(uint8_t channel, uint8_t noteByte, uint8_t instrumentEffect, uint8_t parameter) {
    if (channel >= kChannelCount) return kNoBreak;  // no such channel: the entry is ignored
    ChannelState& state = channels[channel];
    uint8_t effect = EffectOf(instrumentEffect);
    uint8_t note = NoteOf(noteByte);
    uint8_t octave = OctaveOf(noteByte);

    if (noteByte != 0 && effect == kEffectToneSlide) {
        // A tone slide given with a note only sets where the slide goes (and runs below, as
        // without one); nothing sounds.
        if (!IsNote(note)) return kNoBreak;
        state.toneSlideTarget = LinearPitch(octave, NoteFrequencyTable[note]);
    } else if (noteByte != 0) {
        state.keyBlock = static_cast<uint8_t>(state.keyBlock & ~kOplKeyOn);
        OplWrite(OplKeyBlock(channel), state.keyBlock);
        uint8_t instrument = InstrumentOf(noteByte, instrumentEffect);
        if (instrument != 0) LoadInstrument(channel, instrument);
        // Key-off (15), and the note fields 0, 13 and 14 that no note has, key nothing on.
        if (IsNote(note)) {
            uint16_t fNumber = NoteFrequencyTable[note];
            state.freqLow = static_cast<uint8_t>(fNumber);
            state.keyBlock = static_cast<uint8_t>(kOplKeyOn | octave << 2 | fNumber >> 8);
            OplWrite(OplFrequencyLow(channel), state.freqLow);
            OplWrite(OplKeyBlock(channel), state.keyBlock);
        }
    }

    switch (effect) {
        case kEffectPitchSlideUp:
            state.pitchSlide = static_cast<int8_t>(parameter);
            break;
        case kEffectPitchSlideDown:
            state.pitchSlide = static_cast<int8_t>(static_cast<uint8_t>(0 - parameter));
            break;
        case kEffectToneSlide:  // on toward the last target
            if (parameter != 0) state.toneSlideSpeed = parameter;
            state.toneSlideActive = 1;
            break;
        case kEffectToneAndVolumeSlide:
            state.toneSlideActive = 1;
            [[fallthrough]];
        case kEffectVolumeSlide:
            state.volumeSlide = VolumeSlideFrom(parameter);
            break;
        case kEffectSetVolume:
            SetVolume(channel, parameter);
            break;
        case kEffectPatternBreak:
            if (parameter < kLinesPerPattern) return parameter;
            break;
        case kEffectSetSpeed:  // 0 included
            player.speed = parameter;
            break;
        default:   // 0 and the effects this player has none of
            break;
    }
    return kNoBreak;
}

void LoadInstrument(uint8_t channel, uint8_t instrument) {
    if (instrument == 0 || instrument > kInstrumentCount) return;
    uint16_t place = InstrumentTable[instrument - 1];
    if (place == 0) return;  // the module does not define it
    // SetupModule records only instruments whose data lies below offset 0x10000 whole.
    const uint8_t* data = ModuleAt(place);
    channels[channel].carrierLevel = data[kCarrierLevelByte];
    uint8_t modulator = ModulatorOffset(channel);
    for (uint8_t i = 0; i < 10; ++i) {
        OplWrite(static_cast<uint8_t>(kInstrumentRegisters[i] + modulator),
                 data[kInstrumentBytes[i]]);
    }
    OplWrite(OplFeedbackConnection(channel), data[kConnectionByte]);
}
