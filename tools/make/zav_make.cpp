// zav-make: makes a ZAV.COM that carries your own tune, with no compiler.
//   zav-make --tune FILE [--text FILE] --out DIR [--keep-image] [--parts FILE]
// The tune is a RAD 1.0 module or a tune source (assets/README.md). It is checked, put behind the
// program and packed with it; DIR/ZAV.COM is written, and the sizes printed. With --text, the text
// goes beside it as DIR/ZAV.NFO, handed over as the run command hands it over (line ends, code
// page 437, tabs), and what was done to it is printed. Nothing in DIR that zav-make did not write
// is ever deleted or overwritten (tools/make/output_folder.h).
// For the build: --keep-image also writes DIR/ZAV-UNPACKED.COM, what ZAV.COM unpacks to; --parts
// prints what each part of the program costs packed, FILE giving its stretches as zav-pack takes them.
// Exit 0 when made, 1 when the tune is refused (the checker's or the compiler's message, or the
// room), 2 on bad usage, an unreadable file, a text that cannot be handed over, or a folder it may
// not write into; nothing is written then.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/make/output_folder.h"
#include "tools/make/release.h"
#include "tools/make/text_handover.h"
#include "tools/pack/parts.h"
#include "tools/tune/read_file.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: zav-make --tune FILE [--text FILE] --out DIR [--keep-image] [--parts FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tunePath, textPath, outPath, partsPath;
    bool keepImage = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--tune" && i + 1 < argc && tunePath.empty()) {
            tunePath = argv[++i];
        } else if (arg == "--text" && i + 1 < argc && textPath.empty()) {
            textPath = argv[++i];
        } else if (arg == "--out" && i + 1 < argc && outPath.empty()) {
            outPath = argv[++i];
        } else if (arg == "--parts" && i + 1 < argc && partsPath.empty()) {
            partsPath = argv[++i];
        } else if (arg == "--keep-image") {
            keepImage = true;
        } else {
            return Usage();
        }
    }
    if (tunePath.empty() || outPath.empty()) return Usage();

    std::vector<uint8_t> tune;
    if (!ReadFile(tunePath, &tune)) {
        std::fprintf(stderr, "zav-make: cannot read %s\n", tunePath.c_str());
        return 2;
    }
    Release release = MakeRelease(tune, tunePath);
    if (!release.ok) {
        std::fprintf(stderr, "zav-make: %s\nzav-make: nothing was written\n", release.message.c_str());
        return 1;
    }
    std::vector<pack::Part> parts;
    if (!partsPath.empty() && !pack::SumByPart(partsPath, release.bitsPerByte, "tune", &parts)) {
        std::fprintf(stderr, "zav-make: cannot read the parts in %s\n", partsPath.c_str());
        return 2;
    }

    HandedText text;
    std::string error;
    if (!textPath.empty() && !HandOverText(textPath, &text, &error)) {
        std::fprintf(stderr, "zav-make: %s\nzav-make: nothing was written\n", error.c_str());
        return 2;
    }

    std::vector<std::string> names = {"ZAV.COM"};
    if (!textPath.empty()) names.push_back("ZAV.NFO");
    if (keepImage) names.push_back("ZAV-UNPACKED.COM");
    OutputFolder folder;
    bool written = folder.Open(outPath, &error) && folder.Begin(names, &error) &&
                   folder.Put("ZAV.COM", release.program, &error) &&
                   (textPath.empty() || folder.Put("ZAV.NFO", text.bytes, &error)) &&
                   (!keepImage || folder.Put("ZAV-UNPACKED.COM", release.image, &error));
    if (!written) {
        std::fprintf(stderr, "zav-make: %s\n", error.c_str());
        return 2;
    }

    size_t programSize = release.image.size() - release.module.size();
    std::printf("%s: %s\n", tunePath.c_str(), release.moduleSummary.c_str());
    std::printf("%s: %zu bytes: unpacking stub %u, packed image %u (unpacked %zu: the program %zu, the tune %zu, "
                "which takes %.0f of the packed bytes)\n",
                folder.FilePath("ZAV.COM").c_str(), release.program.size(), release.stubSize, release.streamSize,
                release.image.size(), programSize, release.module.size(), release.modulePackedBytes);
    std::printf("room: a module of at most %u bytes, and %u bytes to spare where ZAV.COM unpacks "
                "(the module's packed and unpacked bytes together)\n",
                LargestModule(), release.unpackRoom);
    if (!textPath.empty()) {
        std::printf("%s: %zu bytes, %s handed over\n", folder.FilePath("ZAV.NFO").c_str(), text.bytes.size(),
                    textPath.c_str());
        for (const std::string& note : text.notes) std::printf("%s: %s\n", textPath.c_str(), note.c_str());
    }
    if (!parts.empty()) {
        std::printf("ZAV.COM parts (bytes of the packed stream):");
        for (const pack::Part& part : parts) std::printf(" %s %.0f;", part.name.c_str(), part.bits / 8);
        std::printf("\n");
    }
    return 0;
}
