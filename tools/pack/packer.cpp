#include "tools/pack/packer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/pack/call_transform.h"
#include "tools/pack/pack_format.h"
#include "tools/pack/range_coder.h"

namespace pack {

namespace {

// One step of a parse: a literal (length 0), or a match of `length` bytes at `offset`.
struct Token {
    uint32_t offset;
    uint32_t length;
    bool repeat;  // the match reuses the last offset
};

// ---- Coding a parse ------------------------------------------------------------------------------

// Codes the literal `value` at tree nodes through `code(context, bit)`, against `match` (the
// match byte) while `agreeing`: then each decision is whether the bit differs from the match
// byte's.
template <typename Code>
void LiteralDecisions(uint8_t value, uint8_t match, bool agreeing, Code code) {
    int node = 1;
    for (int bit = 7; bit >= 0; --bit) {
        int v = value >> bit & 1;
        int matchBit = match >> bit & 1;
        code(LiteralContext(node, agreeing, matchBit), agreeing ? v ^ matchBit : v);
        node = node << 1 | v;
        if (v != matchBit) agreeing = false;
    }
}

// Codes the number `n` >= 1 of the group at `base`: for each bit below its leading one, highest
// first, a one (another bit follows) and the bit; then a zero.
template <typename Code>
void NumberDecisions(int base, uint32_t n, Code code) {
    int bits = BitsBelowLeadingOne(n);
    for (int k = 0; k < bits; ++k) {
        code(base + 2 * k, 1);
        code(base + 2 * k + 1, (n >> (bits - 1 - k)) & 1);
    }
    code(base + 2 * bits, 0);
}

// Codes a new offset's number `n` (offset + 1; 1 is the end mark): how many bits it has below its
// leading one, down a tree of decisions, then those bits as a raw field through `raw(value, bits)`.
template <typename Code, typename Raw>
void OffsetDecisions(uint32_t n, Code code, Raw raw) {
    int bits = BitsBelowLeadingOne(n);
    int node = 1 << kOffsetBitsLevels;
    for (int level = kOffsetBitsLevels - 1; level >= 0; --level) {
        int v = bits >> level & 1;
        code(kOffsetBits + node, v);
        node = node << 1 | v;
    }
    if (bits > 0) raw(n - (1u << bits), bits);
}

// The number that codes a match's length: a repeat may copy a single byte, a new offset two at
// least.
uint32_t LengthNumber(const Token& token) { return token.repeat ? token.length : token.length - 1; }

// Walks a parse through the stream's steps, handing each decision to `decide(context, bit, token)`
// and each raw field to `raw(value, bits, token)`, with the index of the token it belongs to
// (tokens.size() for the end mark).
template <typename Decide, typename Raw>
void Decisions(const std::vector<uint8_t>& image, const std::vector<Token>& tokens, Decide decide, Raw raw) {
    size_t t = 0;
    auto code = [&](int context, int bit) { decide(context, bit, t); };
    auto field = [&](uint32_t value, int bits) { raw(value, bits, t); };
    size_t position = 0;
    uint32_t lastOffset = kFirstOffset;
    bool afterLiteral = false;
    for (t = 0; t <= tokens.size(); ++t) {
        bool end = t == tokens.size();
        bool literal = !end && tokens[t].length == 0;
        if (t > 0) code(KindContext(afterLiteral, image[position - 1]), literal ? 0 : 1);
        if (literal) {
            bool first = position == 0;
            LiteralDecisions(image[position], first ? 0 : image[position - lastOffset], !first, code);
            position += 1;
            afterLiteral = true;
            continue;
        }
        bool repeat = !end && tokens[t].repeat;
        if (afterLiteral) code(kRepeatOffset, repeat ? 1 : 0);
        if (end) {
            OffsetDecisions(1, code, field);
            break;
        }
        if (!repeat) OffsetDecisions(tokens[t].offset + 1, code, field);
        NumberDecisions(kLengthNumber, LengthNumber(tokens[t]), code);
        position += tokens[t].length;
        lastOffset = tokens[t].offset;
        afterLiteral = false;
    }
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& image, const std::vector<Token>& tokens) {
    uint16_t probabilities[kContextCount];
    for (uint16_t& probability : probabilities) probability = kInitialProbability;
    RangeEncoder encoder;
    Decisions(
        image, tokens, [&](int context, int bit, size_t) { encoder.Encode(&probabilities[context], bit); },
        [&](uint32_t value, int bits, size_t) { encoder.EncodeRaw(value, bits); });
    return encoder.Finish();
}

// ---- Costs ---------------------------------------------------------------------------------------

// What each decision costs, in bits.
struct Costs {
    double bit[kContextCount][2];

    double Number(int base, uint32_t n) const {
        double cost = 0;
        NumberDecisions(base, n, [&](int context, int v) { cost += bit[context][v]; });
        return cost;
    }

    // A raw field costs its bits.
    double Offset(uint32_t n) const {
        double cost = 0;
        OffsetDecisions(
            n, [&](int context, int v) { cost += bit[context][v]; }, [&](uint32_t, int bits) { cost += bits; });
        return cost;
    }

    double Literal(uint8_t value, uint8_t match, bool agreeing) const {
        double cost = 0;
        LiteralDecisions(value, match, agreeing, [&](int context, int v) { cost += bit[context][v]; });
        return cost;
    }
};

// The costs where the parse stands, one set for every `stride` positions of the image.
struct CostMap {
    std::vector<Costs> sets;
    size_t stride;

    const Costs& At(size_t position) const { return sets[position / stride]; }
};

// Every decision a bit, everywhere.
void FlatCosts(size_t imageSize, CostMap* map) {
    map->sets.resize(1);
    for (auto& context : map->sets[0].bit) context[0] = context[1] = 1.0;
    map->stride = imageSize + 1;
}

// The costs of a parse's decisions: half from their counts over the whole stream, half from the
// probability that the coder has adapted to where it stands (it follows the last 32 or so
// decisions of a context, which the counts alone miss).
void PassCosts(const std::vector<uint8_t>& image, const std::vector<Token>& tokens, CostMap* map) {
    const size_t kSets = 1024;  // at most, for the largest images
    static double counts[kContextCount][2];
    std::memset(counts, 0, sizeof counts);
    Decisions(
        image, tokens, [&](int context, int bit, size_t) { counts[context][bit] += 1; },
        [](uint32_t, int, size_t) {});
    static Costs counted;
    for (int c = 0; c < kContextCount; ++c) {
        double total = counts[c][0] + counts[c][1] + 0.8;
        for (int b = 0; b < 2; ++b) counted.bit[c][b] = -std::log2((counts[c][b] + 0.4) / total);
    }

    map->stride = std::max<size_t>(8, (image.size() + kSets - 1) / kSets);
    map->sets.resize(image.size() / map->stride + 1);
    std::vector<size_t> start(tokens.size() + 1);
    size_t position = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
        start[t] = position;
        position += std::max<uint32_t>(tokens[t].length, 1);
    }
    start[tokens.size()] = position;
    uint16_t probabilities[kContextCount];
    for (uint16_t& probability : probabilities) probability = kInitialProbability;
    size_t next = 0;  // the next set to fill, with the probabilities before the token at its start
    auto fillUpTo = [&](size_t position) {
        for (; next * map->stride <= position && next < map->sets.size(); ++next) {
            for (int c = 0; c < kContextCount; ++c) {
                double one = probabilities[c] / 65536.0;
                map->sets[next].bit[c][1] = (counted.bit[c][1] - std::log2(one)) / 2;
                map->sets[next].bit[c][0] = (counted.bit[c][0] - std::log2(1 - one)) / 2;
            }
        }
    };
    Decisions(
        image, tokens,
        [&](int context, int bit, size_t token) {
            fillUpTo(start[token]);
            Adapt(&probabilities[context], bit);
        },
        [](uint32_t, int, size_t) {});
    fillUpTo(image.size());
}

// ---- Matches -------------------------------------------------------------------------------------

struct Candidate {
    uint32_t offset;
    uint32_t length;
};

uint32_t MatchLength(const std::vector<uint8_t>& image, size_t position, uint32_t offset) {
    size_t limit = std::min<size_t>(image.size() - position, kMaximumMatch);
    size_t length = 0;
    while (length < limit && image[position + length] == image[position + length - offset]) ++length;
    return static_cast<uint32_t>(length);
}

// Match lengths, each at an offset found again from the last one measured there: within a match
// the next place's is one less. A long run is then measured once, not at each of its places
// (which made a module of one repeated byte take the parse minutes). The image is at most 65536
// bytes, so no match is cut short by kMaximumMatch, and the rule holds exactly.
class MatchLengths {
public:
    explicit MatchLengths(const std::vector<uint8_t>& image) : image_(image), last_(kMaximumOffset + 1) {}

    uint32_t At(size_t position, uint32_t offset) {
        Measured& last = last_[offset];
        if (position > last.position && position - last.position < last.length) {
            return static_cast<uint32_t>(last.length - (position - last.position));
        }
        last = {position, MatchLength(image_, position, offset)};
        return last.length;
    }

private:
    struct Measured {
        size_t position = 0;
        uint32_t length = 0;
    };
    const std::vector<uint8_t>& image_;
    std::vector<Measured> last_;  // by offset
};

// For each position, the matches worth trying: each as long as any at a nearer offset at least.
// One no longer than a nearer one costs more bits for its offset, but may leave a last offset
// that the next literals (by their match byte) and repeats use better.
std::vector<std::vector<Candidate>> FindCandidates(const std::vector<uint8_t>& image) {
    const int kChainDepth = 4096;
    const uint32_t kLongEnough = 256;  // no search for a longer one at a farther offset
    const size_t kMostCandidates = 64;
    std::vector<std::vector<Candidate>> candidates(image.size());
    std::vector<int32_t> head(0x10000, -1);
    std::vector<int32_t> previous(image.size(), -1);
    MatchLengths lengths(image);
    for (size_t position = 0; position + 1 < image.size(); ++position) {
        uint32_t key = image[position] | image[position + 1] << 8;
        uint32_t best = kMinimumMatch - 1;
        int depth = 0;
        for (int32_t earlier = head[key]; earlier >= 0 && depth < kChainDepth;
             earlier = previous[earlier], ++depth) {
            uint32_t offset = static_cast<uint32_t>(position - earlier);
            if (offset > kMaximumOffset) break;
            uint32_t length = lengths.At(position, offset);
            if (length > best ||
                (length == best && length >= kMinimumMatch && candidates[position].size() < kMostCandidates)) {
                best = length;
                candidates[position].push_back({offset, length});
                if (length >= kLongEnough) break;
            }
        }
        previous[position] = head[key];
        head[key] = static_cast<int32_t>(position);
    }
    return candidates;
}

// ---- The parse -----------------------------------------------------------------------------------

// A way to reach a position: what the last step was, the offset a repeat would use, the cost.
struct State {
    double cost;
    uint32_t lastOffset;
    bool afterLiteral;
    int32_t from;  // index of the state it came from, in `all`
    Token token;
};

const size_t kStatesPerPosition = 48;
const uint32_t kLengthsTried = 64;  // beyond it, only a match's longest length

std::vector<Token> Parse(const std::vector<uint8_t>& image,
                         const std::vector<std::vector<Candidate>>& candidates, const CostMap& map) {
    size_t n = image.size();
    std::vector<std::vector<State>> at(n + 1);
    std::vector<State> all;
    std::vector<std::vector<int32_t>> kept(n + 1);
    MatchLengths lengths(image);

    auto offer = [&](size_t position, const State& state) {
        for (State& other : at[position]) {
            if (other.lastOffset == state.lastOffset && other.afterLiteral == state.afterLiteral) {
                if (state.cost < other.cost) other = state;
                return;
            }
        }
        at[position].push_back(state);
    };

    // The first byte is a literal, without a kind decision.
    offer(1, State{map.At(0).Literal(image[0], 0, false), kFirstOffset, true, -1, Token{0, 0, false}});
    for (size_t position = 1; position <= n; ++position) {
        const Costs& costs = map.At(position);
        double numberCost[kLengthsTried + 1];  // by the number that codes a length
        for (uint32_t number = 1; number <= kLengthsTried; ++number) {
            numberCost[number] = costs.Number(kLengthNumber, number);
        }
        auto costOfLength = [&](uint32_t length, bool repeat) {
            uint32_t number = repeat ? length : length - 1;
            return number <= kLengthsTried ? numberCost[number] : costs.Number(kLengthNumber, number);
        };
        std::vector<State>& here = at[position];
        // Stable, so that states of equal cost keep their order with any standard library: the
        // WebAssembly build of zav-make must make the very bytes the native one makes.
        std::stable_sort(here.begin(), here.end(),
                         [](const State& a, const State& b) { return a.cost < b.cost; });
        if (here.size() > kStatesPerPosition) here.resize(kStatesPerPosition);
        for (const State& state : here) {
            kept[position].push_back(static_cast<int32_t>(all.size()));
            all.push_back(state);
        }
        if (position == n) break;
        for (int32_t index : kept[position]) {
            const State state = all[index];
            int kind = KindContext(state.afterLiteral, image[position - 1]);
            uint8_t matchByte = image[position - state.lastOffset];
            // A literal never equals its match byte: a repeat of one byte, or the match before
            // made a byte longer, takes its place.
            if (image[position] != matchByte) {
                double literalCost = costs.Literal(image[position], matchByte, true);
                offer(position + 1, State{state.cost + costs.bit[kind][0] + literalCost, state.lastOffset, true,
                                          index, Token{0, 0, false}});
            }
            double matchCost = state.cost + costs.bit[kind][1];
            if (state.afterLiteral) {
                uint32_t longest = lengths.At(position, state.lastOffset);
                for (uint32_t length = kMinimumRepeat; length <= longest; ++length) {
                    if (length > kLengthsTried) length = longest;
                    offer(position + length,
                          State{matchCost + costs.bit[kRepeatOffset][1] + costOfLength(length, true),
                                state.lastOffset, false, index, Token{state.lastOffset, length, true}});
                }
            }
            double newCost = matchCost + (state.afterLiteral ? costs.bit[kRepeatOffset][0] : 0);
            uint32_t shorter = kMinimumMatch - 1;
            for (const Candidate& candidate : candidates[position]) {
                double offsetCost = newCost + costs.Offset(candidate.offset + 1);
                if (candidate.length == shorter) shorter = candidate.length - 1;  // its longest only
                for (uint32_t length = shorter + 1; length <= candidate.length; ++length) {
                    if (length > kLengthsTried) length = std::max(length, candidate.length);
                    offer(position + length, State{offsetCost + costOfLength(length, false), candidate.offset,
                                                   false, index, Token{candidate.offset, length, false}});
                }
                shorter = candidate.length;
            }
        }
        here.clear();
        here.shrink_to_fit();
    }

    // The cheapest way to the end, with the end mark.
    const Costs& costs = map.At(n);
    int32_t best = -1;
    double bestCost = 0;
    for (int32_t index : kept[n]) {
        const State& state = all[index];
        double cost = state.cost + costs.bit[KindContext(state.afterLiteral, image[n - 1])][1] +
                      (state.afterLiteral ? costs.bit[kRepeatOffset][0] : 0) +
                      costs.Offset(1);
        if (best < 0 || cost < bestCost) {
            best = index;
            bestCost = cost;
        }
    }
    std::vector<Token> tokens;
    for (int32_t index = best; index >= 0; index = all[index].from) tokens.push_back(all[index].token);
    std::reverse(tokens.begin(), tokens.end());
    return tokens;
}

// What each byte of the image costs in the stream, in bits: a literal's decisions go to its byte,
// a match's are shared out over the bytes it copies, and the end mark goes to the last byte.
std::vector<double> BitsPerByte(const std::vector<uint8_t>& image, const std::vector<Token>& tokens) {
    uint16_t probabilities[kContextCount];
    for (uint16_t& probability : probabilities) probability = kInitialProbability;
    std::vector<double> tokenBits(tokens.size() + 1, 0.0);
    Decisions(
        image, tokens,
        [&](int context, int bit, size_t token) {
            double one = probabilities[context] / 65536.0;
            tokenBits[token] -= std::log2(bit == 1 ? one : 1 - one);
            Adapt(&probabilities[context], bit);
        },
        [&](uint32_t, int bits, size_t token) { tokenBits[token] += bits; });
    std::vector<double> bits;
    for (size_t t = 0; t < tokens.size(); ++t) {
        uint32_t length = tokens[t].length != 0 ? tokens[t].length : 1;
        bits.insert(bits.end(), length, tokenBits[t] / length);
    }
    bits.back() += tokenBits[tokens.size()];
    return bits;
}

}  // namespace

std::vector<uint8_t> Pack(const std::vector<uint8_t>& original, std::vector<double>* bitsPerByte) {
    const int kMaximumPasses = 12;
    std::vector<uint8_t> image = original;
    ApplyCallTransform(&image);
    std::vector<std::vector<Candidate>> candidates = FindCandidates(image);
    static CostMap costs;
    FlatCosts(image.size(), &costs);
    std::vector<uint8_t> best;
    std::vector<Token> bestTokens;
    for (int pass = 0; pass < kMaximumPasses; ++pass) {
        std::vector<Token> tokens = Parse(image, candidates, costs);
        std::vector<uint8_t> stream = Encode(image, tokens);
        if (!best.empty() && stream.size() >= best.size()) break;
        best = stream;
        bestTokens = tokens;
        PassCosts(image, tokens, &costs);
    }
    if (bitsPerByte != nullptr) *bitsPerByte = BitsPerByte(image, bestTokens);
    return best;
}

}  // namespace pack
