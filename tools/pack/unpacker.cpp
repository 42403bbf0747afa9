/*
 * Decodes the packed stream as the stub does: literals and matches that copy earlier output, each
 * followed by a context-coded bit choosing the next item's kind, until the end mark. Decoding
 * keeps the range decoder and one adaptive probability per context, and reads the multi-bit offset
 * and length fields that Unpack's loop turns into matches.
 */
#include "tools/pack/unpacker.h"

#include "tools/pack/call_transform.h"
#include "tools/pack/pack_format.h"
#include "tools/pack/range_coder.h"

namespace pack {

namespace {

struct Decoding {
    Decoding(const std::vector<uint8_t>& stream) : coder(stream.data(), stream.size()) {
        for (uint16_t& probability : probabilities) probability = kInitialProbability;
    }

    int Bit(int context) { return coder.Decode(&probabilities[context]); }

    // A new offset's number (offset + 1; 1 is the end mark); 0 when its raw field is out of range
    // (not a field the packer writes).
    uint32_t Offset() {
        int node = 1 << kOffsetBitsLevels;
        for (int level = 0; level < kOffsetBitsLevels; ++level) node = node << 1 | Bit(kOffsetBits + node);
        // node began at 1 << kOffsetBitsLevels and took that many bits, so this subtraction leaves
        // those bits as a number: the raw field's width.
        int bits = node - (1 << 2 * kOffsetBitsLevels);
        if (bits == 0) return 1;
        uint32_t field = coder.DecodeRaw(bits);
        // The field's top 1 is implied: width 3 and field 5 give 8 + 5 = 13, that is offset 12.
        return field < (1u << bits) ? (1u << bits) + field : 0;
    }

    // A number of a group; 0 when its bit count runs past the group (not a number the packer
    // writes).
    uint32_t Number(int base) {
        // Levels alternate two contexts: base + 2k for whether a bit follows, base + 2k + 1 for
        // that bit, appended under a leading 1; follow, 0, follow, 1, stop gives 1, 2, 5.
        uint32_t number = 1;
        for (int k = 0; Bit(base + 2 * k) == 1; ++k) {
            if (k + 1 == kNumberLevels) return 0;
            number = number << 1 | Bit(base + 2 * k + 1);
        }
        return number;
    }

    RangeDecoder coder;
    uint16_t probabilities[kContextCount];
};

}  // namespace

bool Unpack(const std::vector<uint8_t>& stream, size_t limit, std::vector<uint8_t>* out,
            std::string* error) {
    Decoding decoding(stream);
    // Past the stream's end the decoder reads zeros, which may look like anything: that comes
    // first.
    auto fail = [&](const char* reason) {
        *error = decoding.coder.overrun() ? "the stream ends before its end mark" : reason;
        return false;
    };
    out->clear();
    uint32_t lastOffset = kFirstOffset;
    bool afterLiteral = false;
    bool literal = true;  // the stream starts with a literal, without a kind decision
    for (;;) {
        if (!literal) {
            uint32_t offset = lastOffset;
            // A repeat is decided only right after a literal; its length is the number itself,
            // while a new offset's length is number + 1.
            bool repeat = afterLiteral && decoding.Bit(kRepeatOffset) == 1;
            if (!repeat) {
                uint32_t number = decoding.Offset();
                if (number == 0) {
                    return fail("an offset's raw field out of range");
                }
                if (number == 1) break;  // the end
                offset = number - 1;
            }
            uint32_t number = decoding.Number(kLengthNumber);
            if (number == 0) {
                return fail("a length of more than 16 bits");
            }
            uint32_t length = repeat ? number : number + 1;
            if (offset == 0 || offset > out->size()) {
                return fail("a match before the start of the image");
            }
            if (out->size() + length > limit) {
                return fail("an image longer than the limit");
            }
            // Byte by byte, so a match may overlap its own output: offset 1 with length 4 repeats
            // the last byte four times.
            for (uint32_t i = 0; i < length; ++i) out->push_back((*out)[out->size() - offset]);
            lastOffset = offset;
            afterLiteral = false;
        } else {
            bool agreeing = !out->empty();
            // While agreeing, each decided bit says whether the bit differs from the match byte's;
            // after the first difference the remaining bits are plain.
            uint8_t match = agreeing ? (*out)[out->size() - lastOffset] : 0;
            int node = 1;
            for (int bit = 7; bit >= 0; --bit) {
                int matchBit = match >> bit & 1;
                int decided = decoding.Bit(LiteralContext(node, agreeing, matchBit));
                int v = agreeing ? decided ^ matchBit : decided;
                node = node << 1 | v;
                if (v != matchBit) agreeing = false;
            }
            if (agreeing) {
                return fail("a literal equal to its match byte");
            }
            if (out->size() + 1 > limit) {
                return fail("an image longer than the limit");
            }
            // node ends between 256 and 511; the cast drops its leading 1.
            out->push_back(static_cast<uint8_t>(node));
            afterLiteral = true;
        }
        if (decoding.coder.overrun()) return fail("");
        literal = decoding.Bit(KindContext(afterLiteral, out->back())) == 0;
    }
    if (decoding.coder.overrun()) return fail("");
    UndoCallTransform(out);
    return true;
}

}  // namespace pack
