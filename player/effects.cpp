// The running slides, applied on every tick: pitch slide, volume slide, tone slide.
#include "player/internals.h"

namespace {

const uint8_t kFullVolume = 63;

// Speeds 128-255 step by 256 minus the speed, in the same direction as lower speeds.
uint16_t ToneSlideStep(uint8_t speed) {
    return speed < 128 ? speed : static_cast<uint16_t>(256 - speed);
}

void SlideVolume(uint8_t channel, int8_t slide) {
    // Read back from the shadow every tick, so that an instrument load resets the start.
    int16_t volume =
        static_cast<int16_t>(kFullVolume - (channels[channel].carrierLevel & kOplAttenuationBits));
    volume = static_cast<int16_t>(volume - slide);
    if (volume > kFullVolume) volume = kFullVolume;
    if (volume < 0) volume = 0;
    SetVolume(channel, static_cast<uint8_t>(volume));
}

void SlideTone(uint8_t channel) {
    ChannelState& state = channels[channel];
    uint16_t pitch = GetPitch(channel);
    uint16_t target = state.toneSlideTarget;
    uint16_t step = ToneSlideStep(state.toneSlideSpeed);
    if (pitch > target) {
        if (static_cast<uint16_t>(pitch - target) <= step) {
            pitch = target;
        } else {
            pitch = static_cast<uint16_t>(pitch - step);
        }
    } else if (pitch < target) {
        if (static_cast<uint16_t>(target - pitch) <= step) {
            pitch = target;
        } else {
            pitch = static_cast<uint16_t>(pitch + step);
        }
    }
    if (pitch == target) state.toneSlideActive = 0;
    SetPitch(channel, pitch);  // also on the tick that arrives
}

}  // namespace

void TickEffects() {
    for (uint8_t c = 0; c < kChannelCount; ++c) {
        ChannelState& state = channels[c];
        if (state.pitchSlide != 0) {
            SetPitch(c, static_cast<uint16_t>(GetPitch(c) + state.pitchSlide));
        }
        if (state.volumeSlide != 0) SlideVolume(c, state.volumeSlide);
        if (state.toneSlideActive) SlideTone(c);
    }
}
