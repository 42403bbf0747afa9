// The call transform of the packed stream. The program's calls are `66 E8` and a 32-bit
// displacement from the call's end; the packer adds the call's own address (as loaded at 0100h)
// to the displacement's low word, which makes it the routine's address less 6, the same in
// every call of the routine: the LZ parse then finds them as matches. The high word (0 or
// FFFFh, forwards or backwards) stays, which spares the stub a carry. The stub undoes it after
// unpacking.
#pragma once

#include <stdint.h>

#include <vector>

namespace pack {

// Every place where all six bytes of a call would lie within the image is looked at, forwards when
// applying and backwards when undoing: a place's two bytes are then as they were when it was
// applied, also where the words changed before it reach into them.
void ApplyCallTransform(std::vector<uint8_t>* image);
void UndoCallTransform(std::vector<uint8_t>* image);

}  // namespace pack
