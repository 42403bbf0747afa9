// The packed stream of ZAV.COM, shared by the packer and the reference unpacker; the unpacking
// stub (machine/dos/unpack.S) decodes the same stream. README.md describes it in full.
//
// An LZ parse (literals, matches at a new offset, matches at the last offset again) coded one
// binary decision at a time with an adaptive range coder: each decision has a context, whose
// probability moves towards every bit it codes.
#pragma once

#include <stdint.h>

namespace pack {

// The probability of a one in each context, in 1/65536, and how fast it follows the bits.
const uint16_t kInitialProbability = 0x8000;
const int kAdaptationShift = 5;
// A one moves the probability a 32nd of the way up to here: (FFFFh - p) >> 5 is 7FFh - (p >> 5)
// exactly, which the stub works with.
const uint16_t kHighestProbability = 0xFFFF;

// The coder's interval is kept at least this large by shifting in one bit at a time.
const uint16_t kNormalisedSize = 0x8000;

// Contexts. A literal's eight bits, highest first, go down a binary tree (contexts 1-255, the
// node numbered as the bits so far with a leading one). A number n >= 1 of a group is coded as
// its bit count b = floor(log2 n) in unary (b ones at base + 2i, then a zero at base + 2b) and
// then its b lower bits, highest first, bit j at base + 2j + 1.
const int kLiteralTree = 0;
const int kKindAfterLiteral = 256;  // 0: a literal follows, 1: a match
const int kKindAfterMatch = 257;
const int kRepeatOffset = 258;      // after a literal: 1 reuses the last match's offset
const int kOffsetNumber = 288;      // offset + 1; the number 1 (offset 0) ends the stream
const int kLengthNumber = 320;      // length - 1
const int kContextCount = 352;
const int kNumberLevels = 16;       // numbers below 65536

const int kMinimumMatch = 2;
const int kMaximumMatch = 0xFFFF + 1;
const int kMaximumOffset = 0xFFFF - 1;

}  // namespace pack
