// The packer: the smallest stream it can find for an image, by an optimal parse over the costs
// that the previous pass's decisions give each context, repeated while the stream shrinks.
#pragma once

#include <stdint.h>

#include <vector>

namespace pack {

// The packed stream of `image` (at least one byte, at most 65536), and, when asked, what each
// byte of the image costs in it, in bits (they add up to the stream's length within a byte).
std::vector<uint8_t> Pack(const std::vector<uint8_t>& image, std::vector<double>* bitsPerByte = nullptr);

}  // namespace pack
