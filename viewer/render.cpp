// Drawing the text into video memory, below the page that is on the screen.
#include "machine/machine.h"
#include "machine/pc_hardware.h"
#include "viewer/viewer.h"

namespace {

const uint16_t kRowBytes = 160;
const uint8_t kBlank = 0x20;
const uint8_t kCentredDot = 0xFA;   // code page 437's small centred dot
const uint8_t kDotColumn = 28;      // a dot here marks a heading line
const uint16_t kBlankRegionWords = 2000;

const uint8_t kInvisible = 0;   // black on black
const uint8_t kCyan = 3;
const uint8_t kDarkGrey = 8;
const uint8_t kYellow = 14;

// The one colour of a line, chosen at its first non-blank character (position counted from 1).
// A line shorter than 28 characters has no dot at position 28, so it takes the plain colour.
uint8_t LineColour(const TextLine& line, uint8_t firstNonBlank) {
    if (firstNonBlank == 2) return kDarkGrey;
    if (line.count >= kDotColumn && line.chars[kDotColumn - 1] == kCentredDot) return kYellow;
    return kCyan;
}

}  // namespace

void DrawLine(int16_t row, const TextLine& line) {
    uint16_t offset = static_cast<uint16_t>(static_cast<uint16_t>(row - 1) * kRowBytes);
    uint8_t length = line.count <= kLineWidth ? line.count : kLineWidth;
    uint8_t attribute = kInvisible;
    for (uint8_t position = 1; position <= kLineWidth; ++position) {
        // Past the line, blanks in its colour, so stale cells never show through.
        uint8_t character = kBlank;
        if (position <= length) {
            character = line.chars[position - 1];
            // Only the blank counts as blank: a tab or a zero byte picks the colour too.
            if (attribute == kInvisible && character != kBlank) {
                attribute = LineColour(line, position);
            }
        }
        FarWriteWord(kTextSegment, offset, static_cast<uint16_t>(attribute << 8 | character));
        offset = static_cast<uint16_t>(offset + 2);
    }
}

void ClearBlankRegion(FarPointer start) {
    uint16_t offset = start.offset;
    for (uint16_t word = 0; word < kBlankRegionWords; ++word) {
        FarWriteWord(start.segment, offset, 0);
        offset = static_cast<uint16_t>(offset + 2);
    }
}
