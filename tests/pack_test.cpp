// The packer and the reference unpacker, which decodes exactly as ZAV.COM's stub does: every
// kind of image comes back byte for byte, and a damaged stream is refused, never overrun.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/pack/call_transform.h"
#include "tools/pack/packer.h"
#include "tools/pack/unpacker.h"

namespace {

uint32_t NextRandom(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    return *state >> 16;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(NextRandom(&seed));
    return bytes;
}

// Words drawn from a small vocabulary: matches at many offsets, repeats of the last offset, and
// literals between them.
std::vector<uint8_t> WordSoup(size_t count, uint32_t seed) {
    const char* const words[] = {"mov ", "ax, ", "int ", "21h\r\n", "push ", "pop ", "0x66 ", "call "};
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        std::string word = words[NextRandom(&seed) % 8];
        bytes.insert(bytes.end(), word.begin(), word.end());
        if (NextRandom(&seed) % 5 == 0) bytes.push_back(static_cast<uint8_t>(NextRandom(&seed)));
    }
    bytes.resize(count);
    return bytes;
}

// A structure with a field that changes in each copy: the offset repeats after every literal.
std::vector<uint8_t> RepeatedRecords(size_t count) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; bytes.size() < count; ++i) {
        std::vector<uint8_t> record = Bytes("\x66\x89\x46\x08record");
        record[3] = static_cast<uint8_t>(i * 7);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    bytes.resize(count);
    return bytes;
}

// Code with calls (66 E8 and a displacement) to a few routines, one call cut off by the end.
std::vector<uint8_t> Calls(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes;
    while (bytes.size() + 6 < count) {
        uint32_t displacement = 0x40 * (NextRandom(&seed) % 4) - static_cast<uint32_t>(bytes.size()) - 6;
        bytes.insert(bytes.end(), {0x66, 0xE8});
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(displacement >> (8 * k)));
        for (uint32_t i = NextRandom(&seed) % 8; i > 0; --i) {
            bytes.push_back(static_cast<uint8_t>(NextRandom(&seed)));
        }
    }
    bytes.resize(count - 3, 0x90);
    bytes.insert(bytes.end(), {0x66, 0xE8, 0x12});
    return bytes;
}

TEST(Pack, EveryKindOfImageUnpacksToItself) {
    std::vector<uint8_t> longRun(20000, 0);
    longRun[9999] = 1;  // a run longer than the longest match tried at every length
    std::vector<uint8_t> everyByte;
    for (int i = 0; i < 512; ++i) everyByte.push_back(static_cast<uint8_t>(i));
    std::vector<uint8_t> mixed = WordSoup(30000, 7);
    std::vector<uint8_t> noise = RandomBytes(30000, 9);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 65536 - mixed.size(), 0xFF);  // the largest image, far offsets
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    } cases[] = {
        {"one byte", {0x42}},
        {"two equal bytes", {0, 0}},
        {"three bytes, no match", {1, 2, 3}},
        {"a run with one byte in it", longRun},
        {"every byte value twice", everyByte},
        {"random bytes", RandomBytes(3000, 1)},
        {"words", WordSoup(5000, 3)},
        {"records", RepeatedRecords(4000)},
        {"calls", Calls(3000, 5)},
        {"a call of six bytes", {0x66, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF}},
        {"words, noise and a run: 64 KB", mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = pack::Pack(c.image);
        std::vector<uint8_t> back;
        std::string error;
        ASSERT_TRUE(pack::Unpack(stream, c.image.size(), &back, &error)) << error;
        EXPECT_EQ(back, c.image);
    }
}

TEST(Pack, PacksWhatRepeats) {
    EXPECT_LT(pack::Pack(WordSoup(5000, 3)).size(), 2000u);
    EXPECT_LT(pack::Pack(std::vector<uint8_t>(20000, 0)).size(), 20u);
    // What does not repeat grows a little: each of the contexts starts at a half, and the fast ones
    // follow the noise.
    EXPECT_LT(pack::Pack(RandomBytes(3000, 1)).size(), 3000u + 3000u / 25);
}

// The stub undoes the transform by the same rule: a call's displacement gets the call's address
// at 0100h added to its low word, where all six bytes lie within the image, looking at every
// place from the start (the stub undoes it from the end).
TEST(Pack, CallTransformGivesEveryCallOfARoutineTheSameBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image, transformed;
    } cases[] = {
        {"two calls of one routine",
         {0x66, 0xE8, 0x10, 0x00, 0x00, 0x00, 0x66, 0xE8, 0x0A, 0x00, 0x00, 0x00},
         {0x66, 0xE8, 0x10, 0x01, 0x00, 0x00, 0x66, 0xE8, 0x10, 0x01, 0x00, 0x00}},
        {"backwards, the high word stays",
         {0x90, 0x66, 0xE8, 0xF9, 0xFF, 0xFF, 0xFF},
         {0x90, 0x66, 0xE8, 0xFA, 0x00, 0xFF, 0xFF}},
        {"66 E8 within a displacement",
         {0x66, 0xE8, 0x66, 0xE8, 0x00, 0x00, 0x00, 0x00},
         {0x66, 0xE8, 0x66, 0xE9, 0x00, 0x00, 0x00, 0x00}},
        {"a changed word that makes 66 E8",
         {0x66, 0xE8, 0x66, 0xE7, 0x00, 0x00, 0x00, 0x00},
         {0x66, 0xE8, 0x66, 0xE8, 0x02, 0x01, 0x00, 0x00}},
        {"a call cut off by the end",
         {0x90, 0x66, 0xE8, 0x00, 0x00, 0x00},
         {0x90, 0x66, 0xE8, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = c.image;
        pack::ApplyCallTransform(&image);
        EXPECT_EQ(image, c.transformed);
        pack::UndoCallTransform(&image);
        EXPECT_EQ(image, c.image);
    }
}

TEST(Pack, RefusesADamagedStreamWithoutOverrunningIt) {
    std::vector<uint8_t> image = WordSoup(3000, 5);
    std::vector<uint8_t> stream = pack::Pack(image);
    std::vector<uint8_t> back;
    std::string error;

    std::vector<uint8_t> cut(stream.begin(), stream.end() - 1);
    EXPECT_FALSE(pack::Unpack(cut, image.size(), &back, &error));
    EXPECT_EQ(error, "the stream ends before its end mark");

    EXPECT_FALSE(pack::Unpack(stream, image.size() - 1, &back, &error));
    EXPECT_EQ(error, "an image longer than the limit");

    // Whatever the bytes, decoding ends with a result within the limit.
    uint32_t seed = 11;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> damaged = stream;
        damaged[NextRandom(&seed) % damaged.size()] ^= static_cast<uint8_t>(1 + NextRandom(&seed) % 255);
        if (pack::Unpack(damaged, image.size(), &back, &error)) {
            EXPECT_LE(back.size(), image.size());
        }
        std::vector<uint8_t> garbage = RandomBytes(64, seed);
        pack::Unpack(garbage, 4096, &back, &error);
        EXPECT_LE(back.size(), 4096u);
    }
}

}  // namespace
