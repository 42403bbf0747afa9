// zav-pack: packs an image into the stream that the unpacking stub of ZAV.COM decodes.
//   zav-pack IMAGE STREAM [--parts FILE]
//   zav-pack --constants FILE
// writes the packed stream of IMAGE to STREAM, checks that the reference unpacker gives IMAGE
// back, and prints both sizes. With --parts, also what each part of the image costs in the stream:
// FILE has a line "FIRST END NAME" for each stretch of the image (offsets from its start, END
// not included) that belongs to the part NAME; bytes of no stretch count as "other".
// With --constants, writes the format's constants (pack_format.h) as assembler `.set` lines for
// the stub instead, so that the two cannot differ.
// Exit 1 when the image cannot be packed (empty, or longer than 65536 bytes), 2 on bad usage or
// an unreadable or unwritable file.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pack/pack_format.h"
#include "tools/pack/packer.h"
#include "tools/pack/parts.h"
#include "tools/pack/unpacker.h"
#include "tools/tune/read_file.h"

namespace {

// The constants the stub decodes by, as the assembler takes them.
bool WriteConstants(const char* path) {
    struct Constant {
        const char* name;
        uint32_t value;
    } constants[] = {
        {"kInitialProbability", pack::kInitialProbability},
        {"kAdaptationShift", pack::kAdaptationShift},
        {"kHighestProbability", pack::kHighestProbability},
        {"kNormalisedSize", pack::kNormalisedSize},
        {"kSizeBits", pack::kSizeBits},
        {"kMatchedLiteral", pack::kMatchedLiteral},
        {"kPlainLiteral", pack::kPlainLiteral},
        {"kOffsetBits", pack::kOffsetBits},
        {"kOffsetBitsLevels", pack::kOffsetBitsLevels},
        {"kKindAfterLiteral", pack::kKindAfterLiteral},
        {"kKindAfterMatch", pack::kKindAfterMatch},
        {"kRepeatOffset", pack::kRepeatOffset},
        {"kLengthNumber", pack::kLengthNumber},
        {"kContextCount", pack::kContextCount},
        {"kFirstOffset", pack::kFirstOffset},
        {"kCallPrefix", pack::kCallPrefix},
        {"kCallOpcode", pack::kCallOpcode},
        {"kCallLength", pack::kCallLength},
        {"kLoadAddress", pack::kLoadAddress},
    };
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) return false;
    std::fprintf(file, "// Written by zav-pack --constants from tools/pack/pack_format.h.\n");
    for (const Constant& constant : constants) {
        std::fprintf(file, "        .set %s, 0x%X\n", constant.name, static_cast<unsigned>(constant.value));
    }
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--constants") {
        if (WriteConstants(argv[2])) return 0;
        std::fprintf(stderr, "zav-pack: cannot write %s\n", argv[2]);
        return 2;
    }
    std::string partsPath;
    if (argc == 5 && std::string(argv[3]) == "--parts") {
        partsPath = argv[4];
    } else if (argc != 3) {
        std::fprintf(stderr, "usage: zav-pack IMAGE STREAM [--parts FILE] | --constants FILE\n");
        return 2;
    }
    std::vector<uint8_t> image;
    if (!ReadFile(argv[1], &image)) {
        std::fprintf(stderr, "zav-pack: cannot read %s\n", argv[1]);
        return 2;
    }
    if (image.empty() || image.size() > 0x10000) {
        std::fprintf(stderr, "zav-pack: %s: %zu bytes; an image has 1 to 65536\n", argv[1], image.size());
        return 1;
    }
    std::vector<double> bits;
    std::vector<uint8_t> stream = pack::Pack(image, &bits);
    std::vector<uint8_t> back;
    std::string error;
    if (!pack::Unpack(stream, image.size(), &back, &error) || back != image) {
        std::fprintf(stderr, "zav-pack: %s: the stream does not unpack to the image (%s)\n", argv[1],
                     error.empty() ? "other bytes" : error.c_str());
        return 1;
    }
    std::vector<pack::Part> parts;
    if (!partsPath.empty() && !pack::SumByPart(partsPath, bits, "other", &parts)) {
        std::fprintf(stderr, "zav-pack: cannot read the parts in %s\n", partsPath.c_str());
        return 2;
    }
    FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr || std::fwrite(stream.data(), 1, stream.size(), file) != stream.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "zav-pack: cannot write %s\n", argv[2]);
        return 2;
    }
    std::printf("%s: %zu bytes packed into %zu\n", argv[1], image.size(), stream.size());
    if (!parts.empty()) {
        std::printf("%s parts (bytes of the packed stream):", argv[1]);
        for (const pack::Part& part : parts) std::printf(" %s %.0f;", part.name.c_str(), part.bits / 8);
        std::printf("\n");
    }
    return 0;
}
