// The per-tick step: counts the ticks of a line, plays the stored lines of the current pattern
// as they fall due, walks the order list, and carries out pattern breaks.
#include "player/internals.h"

namespace {

// Whether `size` bytes from `place` lie below 0x10000. Pattern data never reaches past there; a
// pattern that seems to is ended, so that reading can never wrap round and go on for ever.
bool Fits(uint16_t place, uint8_t size) {
    return place != 0 && place <= static_cast<uint16_t>(0x10000 - size);
}

// The size of the channel entry at `place`, whose first kEntrySize bytes fit.
uint8_t EntrySizeAt(uint16_t place) { return EntrySize(ModuleAt(place)[2]); }

// The place after the stored line at `place`, or 0 when its entries run off the end.
uint16_t SkipLine(uint16_t place) {
    place = static_cast<uint16_t>(place + 1);
    for (;;) {
        if (!Fits(place, kEntrySize)) return 0;
        uint8_t size = EntrySizeAt(place);
        if (!Fits(place, size)) return 0;
        uint8_t channelByte = ModuleByte(place);
        place = static_cast<uint16_t>(place + size);
        if (channelByte & kLastEntryFlag) return place;
    }
}

// Plays the entries of the stored line at `place`. Gives the break target of an entry that asks
// for one (the entries after it are not read), or kNoBreak with `place` moved past the line, 0 if
// the line was the pattern's last.
uint8_t PlayLine(uint16_t& place) {
    bool lastLine = (ModuleByte(place) & kLastLineFlag) != 0;
    place = static_cast<uint16_t>(place + 1);
    for (;;) {
        if (!Fits(place, kEntrySize) || !Fits(place, EntrySizeAt(place))) {
            place = 0;
            return kNoBreak;
        }
        const uint8_t* entry = ModuleAt(place);  // it fits whole
        uint8_t channelByte = entry[0];
        uint8_t noteByte = entry[1];
        uint8_t instrumentEffect = entry[2];
        uint8_t parameter = 0;
        if (EffectOf(instrumentEffect)) parameter = entry[3];
        place = static_cast<uint16_t>(place + EntrySize(instrumentEffect));
        uint8_t target = NoteEvent(static_cast<uint8_t>(channelByte & ~kLastEntryFlag), noteByte,
                                   instrumentEffect, parameter);
        if (target != kNoBreak) return target;
        if (channelByte & kLastEntryFlag) break;
    }
    if (lastLine) place = 0;
    return kNoBreak;
}

// Enters the next pattern at line `target`, passing over the stored lines numbered below it.
void BreakTo(uint8_t target) {
    player.speedCountdown = player.speed;  // the target line comes speed + 1 ticks later
    player.line = target;
    NextPattern();
    uint16_t place = player.patternPointer;
    while (place != 0) {
        uint8_t lineByte = ModuleByte(place);
        if ((lineByte & kLineNumberBits) >= target) break;
        place = (lineByte & kLastLineFlag) ? 0 : SkipLine(place);
    }
    player.patternPointer = place;
}

}  // namespace

uint16_t PatternStart(uint8_t pattern) {
    if (pattern >= kPatternCount) return 0;  // no table entry: plays as an empty pattern
    return ModuleWord(static_cast<uint16_t>(player.patternTable + 2 * pattern));
}

bool NextPattern() {
    uint16_t position = static_cast<uint16_t>(player.orderPosition + 1);
    if (position >= player.orderLength) position = 0;
    // A cycle of jumps would never end inside the interrupt; a list without one needs fewer
    // jumps than it has entries.
    uint16_t jumpsLeft = player.orderLength;
    for (;;) {
        player.orderPosition = position;
        uint8_t entry = ModuleByte(static_cast<uint16_t>(player.orderList + position));
        if (!(entry & kJumpBit)) {
            player.patternPointer = PatternStart(entry);
            break;
        }
        if (jumpsLeft == 0) {
            player.patternPointer = 0;  // the cycle plays as an empty pattern
            break;
        }
        --jumpsLeft;
        position = entry & kJumpTargetBits;
        if (position >= player.orderLength) position = 0;
    }
    return player.patternPointer == 0;
}

void TickPlayer() {
    if (!player.playing) return;
    if (player.speedCountdown != 0) {
        --player.speedCountdown;
        TickEffects();
        return;
    }
    for (uint8_t c = 0; c < kChannelCount; ++c) {
        channels[c].pitchSlide = 0;
        channels[c].volumeSlide = 0;
        channels[c].toneSlideActive = 0;
    }
    uint16_t place = player.patternPointer;
    if (place != 0 && (ModuleByte(place) & kLineNumberBits) == player.line) {
        uint8_t target = PlayLine(place);
        if (target != kNoBreak) {
            BreakTo(target);
            TickEffects();
            return;
        }
        player.patternPointer = place;
    }
    player.speedCountdown = static_cast<uint8_t>(player.speed - 1);
    if (++player.line == kLinesPerPattern) {
        player.line = 0;
        NextPattern();
    }
    TickEffects();
}
