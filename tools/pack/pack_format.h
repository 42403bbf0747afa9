// The packed stream of ZAV.COM, shared by the packer and the reference unpacker; the unpacking
// stub (machine/dos/unpack.S) decodes the same stream, and its constants are checked against
// these at every build (pack_constants.cpp). README.md describes the stream in full.
//
// An LZ parse (literals, matches at a new offset, matches at the last offset again) of the image
// after the call transform, coded with a range coder of 32 bits that takes the stream a byte at a
// time: most of it one binary decision at a time, each in a context whose probability moves
// towards every bit it codes; the low bits of a new offset, which are as good as random, as one
// raw field.
#pragma once

#include <stdint.h>

namespace pack {

// The probability of a one in each context, in 1/65536, and how fast it follows the bits: a
// sixteenth of the way to 0 for a zero, to FFFFh for a one. (FFFFh - p) >> 4 is FFFh - (p >> 4)
// exactly, which the stub works with.
const uint16_t kInitialProbability = 0x8000;
const int kAdaptationShift = 4;
const uint16_t kHighestProbability = 0xFFFF;

// The coder's interval is kept at least this large by shifting in a byte at a time.
const uint32_t kNormalisedSize = 1u << 24;
const int kSizeBits = 32;

// Contexts. A literal's eight bits, highest first, go down a binary tree. Every literal but the
// image's first is coded against the byte at the last match's offset (the match byte): while its
// bits agree with the match byte's, the decision is whether the next bit differs from the match
// byte's, in the context of the match byte's own node one level down (its bits so far and this
// one, with a leading one: 2 to 1FFh); from the first bit that differs, the decision is the bit,
// in context kPlainLiteral + the literal's node (its bits so far with a leading one). A literal never
// equals its match byte (a match of the one byte would serve). A new offset's number of bits below
// its leading one (0 to 15, 0 for the end mark) goes down a tree of four decisions, highest bit
// first, whose node is the bits so far below a leading one at bit 4 + the level (so that the stub
// finds the four bits in when the leading one carries out of a byte). A length is a
// number n >= 1 coded from the bit below its leading one down: for the k-th of them a one at
// kLengthNumber + 2k (a bit follows) and the bit at kLengthNumber + 2k + 1; then a zero at
// kLengthNumber + 2b, where b is the number of bits below the leading one.
const int kMatchedLiteral = 0;
const int kPlainLiteral = 0x200;
const int kKindAfterLiteral = 0x300;   // 0: a literal follows, 1: a match; + the last byte's top
const int kKindAfterMatch = 0x3C0;     // four bits
const int kOffsetBits = 0x300;         // + the tree's node: 10h, 20h-21h, 40h-43h, 80h-87h
const int kRepeatOffset = 0x311;       // after a literal: 1 reuses the last match's offset
const int kLengthNumber = 0x3E0;       // the length (- 1 after a new offset)
const int kContextCount = 0x400;
const int kOffsetBitsLevels = 4;       // the tree's depth: up to 15 bits below the leading one
const int kNumberLevels = 16;          // lengths below 65536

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

// The context of a literal's bit at tree node `node` (the bits so far with a leading one): while
// the bits so far agree with the match byte's, the match byte's node one level down.
inline int LiteralContext(int node, bool agreeing, int matchBit) {
    return agreeing ? kMatchedLiteral + (node << 1 | matchBit) : kPlainLiteral + node;
}

// The context of the decision whether a literal or a match follows, after a literal or a match
// that ended with `lastByte`, by its top four bits.
inline int KindContext(bool afterLiteral, uint8_t lastByte) {
    return (afterLiteral ? kKindAfterLiteral : kKindAfterMatch) + (lastByte >> 4);
}

// How many bits below its leading one a new offset's number (offset + 1) has.
inline int BitsBelowLeadingOne(uint32_t number) {
    int bits = 0;
    while ((number >> (bits + 1)) != 0) ++bits;
    return bits;
}

}  // namespace pack
