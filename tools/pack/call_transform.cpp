#include "tools/pack/call_transform.h"

#include <stddef.h>

#include "tools/pack/pack_format.h"

namespace pack {

namespace {

// Adds `sign` × (the call's address as loaded at 0100h) to the low word of each call's
// displacement.
void Transform(std::vector<uint8_t>* image, int sign) {
    std::vector<uint8_t>& bytes = *image;
    size_t i = 0;
    while (i + kCallLength <= bytes.size()) {
        if (bytes[i] != kCallPrefix || bytes[i + 1] != kCallOpcode) {
            ++i;
            continue;
        }
        uint16_t word = static_cast<uint16_t>(bytes[i + 2] | bytes[i + 3] << 8);
        word = static_cast<uint16_t>(word + sign * static_cast<int>(kLoadAddress + i));
        bytes[i + 2] = static_cast<uint8_t>(word);
        bytes[i + 3] = static_cast<uint8_t>(word >> 8);
        i += kCallLength;
    }
}

}  // namespace

void ApplyCallTransform(std::vector<uint8_t>* image) { Transform(image, 1); }

void UndoCallTransform(std::vector<uint8_t>* image) { Transform(image, -1); }

}  // namespace pack
