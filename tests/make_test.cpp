// zav-make's making of ZAV.COM from a tune: the refusals, the room behind the program, and a tune
// source made as its module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/make/program.h"
#include "tools/make/release.h"
#include "tools/pack/unpacker.h"
#include "tools/tune/module_builder.h"
#include "tools/tune/read_file.h"
#include "tools/tune/tune_source.h"

namespace {

// A valid module of exactly `size` bytes, most of them its description of `fill` bytes.
std::vector<uint8_t> ModuleOfSize(size_t size, uint8_t (*fill)(size_t)) {
    TestModule module;
    module.flags = 0x84;
    module.instruments = {{1, CountingInstrument(1)}};
    module.patterns[0] = {{0, {{0, 0x41, 0x10, 0}}}};
    size_t bare = module.Build().size();
    for (size_t i = bare; i < size; ++i) module.description += static_cast<char>(fill(i));
    return module.Build();
}

uint8_t Same(size_t) { return 'a'; }
uint8_t Noise(size_t i) {
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return static_cast<uint8_t>(1 + x % 255);
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ZavMake, RefusesATuneWithTheReasonAndMakesNothing) {
    std::vector<uint8_t> oldVersion = ModuleOfSize(0, Same);
    oldVersion[16] = 0x20;
    std::string faultySource = "order 0\npattern 0\n  0 0 H-4\n";
    struct Case {
        std::string name;
        std::vector<uint8_t> tune;
        std::string message;
    };
    const Case cases[] = {
        {"song.mp3", {0xFF, 0xFB, 0x90, 0x00, 'I', 'D', '3'},
         "song.mp3: neither a RAD 1.0 module (it does not start with \"RAD \") nor a tune source"},
        {"old.rad", oldVersion, "old.rad: offset 0x0010 (16): version 0x20 is not 0x10"},
        {"mine.tune", std::vector<uint8_t>(faultySource.begin(), faultySource.end()),
         "mine.tune:3: unknown note 'H-4'"},
        {"long.rad", ModuleOfSize(LargestModule() + 1, Same),
         "long.rad: a module of " + std::to_string(LargestModule() + 1) + " bytes; ZAV.COM has room for " +
             std::to_string(LargestModule())},
        {"noise.rad", ModuleOfSize(LargestModule(), Noise), "bytes less, packed and unpacked together"},
    };
    for (const Case& c : cases) {
        Release release = MakeRelease(c.tune, c.name);
        EXPECT_FALSE(release.ok) << c.name;
        EXPECT_NE(release.message.find(c.message), std::string::npos) << c.name << ": " << release.message;
        EXPECT_TRUE(release.program.empty()) << c.name;
    }
}

// The room ends where the program's variables begin: a module that fills it is carried whole,
// and the stream in ZAV.COM unpacks to the program with the module right behind it.
TEST(ZavMake, CarriesAModuleThatFillsTheRoomBehindTheProgram) {
    std::vector<uint8_t> module = ModuleOfSize(LargestModule(), Same);
    Release release = MakeRelease(module, "full.rad");
    ASSERT_TRUE(release.ok) << release.message;
    EXPECT_EQ(0x100 + release.image.size(), kModuleRoomEnd);
    EXPECT_TRUE(std::equal(kProgramImage, kProgramImage + kProgramImageSize, release.image.begin()));
    EXPECT_TRUE(std::equal(module.begin(), module.end(), release.image.begin() + kProgramImageSize));

    std::vector<uint8_t> stream(release.program.begin() + kStubStreamAt,
                                release.program.begin() + kStubStreamAt + release.streamSize);
    std::vector<uint8_t> unpacked;
    std::string error;
    ASSERT_TRUE(pack::Unpack(stream, 0x10000, &unpacked, &error)) << error;
    EXPECT_EQ(unpacked, release.image);
    EXPECT_EQ(release.program.size(), release.stubSize + release.streamSize);
}

// A tune source makes the ZAV.COM its compiled module makes.
TEST(ZavMake, MakesOfATuneSourceWhatOfItsModule) {
    std::vector<uint8_t> source;
    ASSERT_TRUE(ReadFile(ZAV_SOURCE_DIR "/tests/tunes/lantern.tune", &source));
    TuneResult compiled = CompileTune(Text(source));
    ASSERT_TRUE(compiled.ok) << compiled.message;
    Release fromSource = MakeRelease(source, "lantern.tune");
    Release fromModule = MakeRelease(compiled.module, "lantern.rad");
    ASSERT_TRUE(fromSource.ok) << fromSource.message;
    ASSERT_TRUE(fromModule.ok) << fromModule.message;
    EXPECT_EQ(fromSource.module, compiled.module);
    EXPECT_EQ(fromSource.program, fromModule.program);
}

}  // namespace
