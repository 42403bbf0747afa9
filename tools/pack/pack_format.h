// The packed stream of ZAV.COM, shared by the packer and the reference unpacker; the unpacking
// stub (machine/dos/unpack.S) decodes the same stream. README.md describes it in full.
//
// An LZ parse (literals, matches at a new offset, matches at the last offset again) of the image
// after the call transform, coded one binary decision at a time with an adaptive range coder:
// each decision has a context, whose probability moves towards every bit it codes.
#pragma once

#include <stdint.h>

namespace pack {

// The probability of a one in each context, in 1/65536, and how fast it follows the bits.
const uint16_t kInitialProbability = 0x8000;
const int kAdaptationShift = 5;
// A one moves the probability a 32nd of the way up to here: (FFFFh - p) >> 5 is 7FFh - (p >> 5)
// exactly, which the stub works with.
const uint16_t kHighestProbability = 0xFFFF;
// The contexts below this one (literals, the literal-or-match and the repeat decisions) follow
// their bits twice as fast: their probability moves twice that step (which stays within 1 and
// FFFFh). Those of the numbers keep the single step.
const int kFastContexts = 0x320;

// The coder's interval is kept at least this large by shifting in one bit at a time.
const uint16_t kNormalisedSize = 0x8000;

// Contexts. A literal's eight bits, highest first, go down a binary tree: the node is numbered
// as the bits so far with a leading one. Every literal but the first is coded against the byte
// at the last match's offset (the match byte): while its bits agree with the match byte's, the
// bit's context is the node + 100h, or + 200h where the match byte's bit is a one; from the first
// bit that differs, the node alone. A number n >= 1 of a group is coded from the bit below its
// leading one down: for the k-th of them a one at base + 2k (a bit follows) and the bit at
// base + 2k + 1; then a zero at base + 2b, where b is the number of bits below the leading one.
const int kLiteralTree = 0;
const int kAgreeingTree = 0x100;    // + 100h more where the match byte's bit is a one
const int kKindAfterLiteral = 0x300;  // 0: a literal follows, 1: a match; + the last byte's top
const int kKindAfterMatch = 0x308;    // three bits
const int kRepeatOffset = 0x310;    // after a literal: 1 reuses the last match's offset
const int kOffsetNumber = kFastContexts;  // offset + 1; the number 1 (offset 0) ends the stream
const int kLengthNumber = 0x340;    // length - 1
const int kContextCount = 0x360;
const int kNumberLevels = 16;       // numbers below 65536

// The last offset before the first match: the match byte is the byte before.
const uint32_t kFirstOffset = 1;

const int kMinimumMatch = 2;
const int kMinimumRepeat = 1;  // a repeat of the last offset may copy a single byte
const int kMaximumMatch = 0xFFFF + 1;
const int kMaximumOffset = 0xFFFF - 1;

// The call transform (call_transform.h): `66 E8` and a 32-bit displacement, in a program loaded
// at 0100h.
const uint8_t kCallPrefix = 0x66;
const uint8_t kCallOpcode = 0xE8;
const int kCallLength = 6;
const uint32_t kLoadAddress = 0x100;

// The context of a literal's bit at tree node `node`: while the bits so far agree with the match
// byte's, by the match byte's bit too.
inline int LiteralContext(int node, bool agreeing, int matchBit) {
    return kLiteralTree + node + (agreeing ? kAgreeingTree + 0x100 * matchBit : 0);
}

// The context of the decision whether a literal or a match follows, after a literal or a match
// that ended with `lastByte`.
inline int KindContext(bool afterLiteral, uint8_t lastByte) {
    return (afterLiteral ? kKindAfterLiteral : kKindAfterMatch) + (lastByte >> 5);
}

// How many times its probability moves by the step for each bit.
inline int AdaptationSteps(int context) { return context < kFastContexts ? 2 : 1; }

}  // namespace pack
