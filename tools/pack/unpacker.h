// The reference unpacker: the stub's decoding, step for step, with every bound checked.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace pack {

// Unpacks `stream` into `out` (at most `limit` bytes). False, with the reason in `error`, for a
// stream the stub would decode wrongly or not at all: a read past its end, a number of more than
// 16 bits, an offset before the start, an image longer than `limit`.
bool Unpack(const std::vector<uint8_t>& stream, size_t limit, std::vector<uint8_t>* out,
            std::string* error);

}  // namespace pack
