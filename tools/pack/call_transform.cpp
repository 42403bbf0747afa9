#include "tools/pack/call_transform.h"

#include <stddef.h>

#include "tools/pack/pack_format.h"

namespace pack {

namespace {

// Adds `sign` × (the call's address as loaded at 0100h) to the low word of the call's
// displacement, if `66 E8` stands at `i`.
void TransformAt(std::vector<uint8_t>* image, size_t i, int sign) {
    std::vector<uint8_t>& bytes = *image;
    if (bytes[i] != kCallPrefix || bytes[i + 1] != kCallOpcode) return;
    uint16_t word = static_cast<uint16_t>(bytes[i + 2] | bytes[i + 3] << 8);
    word = static_cast<uint16_t>(word + sign * static_cast<int>(kLoadAddress + i));
    bytes[i + 2] = static_cast<uint8_t>(word);
    bytes[i + 3] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

void ApplyCallTransform(std::vector<uint8_t>* image) {
    for (size_t i = 0; i + kCallLength <= image->size(); ++i) TransformAt(image, i, 1);
}

void UndoCallTransform(std::vector<uint8_t>* image) {
    for (size_t i = image->size(); i >= kCallLength; --i) TransformAt(image, i - kCallLength, -1);
}

}  // namespace pack
