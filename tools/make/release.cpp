/*
 * Turns a tune into ZAV.COM. It takes the input as a module, or else compiles it as tune source,
 * checks the module, and appends it to the linked program image. The combined image is packed, and
 * the stream must unpack back to the same bytes. The stub's size-dependent words are then patched
 * for the stream length and the image end, and the stream is placed inside the stub. Every refusal
 * returns a Release carrying only a message that names the input.
 */
#include "tools/make/release.h"

#include <string>

#include "tools/make/program.h"
#include "tools/pack/packer.h"
#include "tools/pack/unpacker.h"
#include "tools/tune/module_check.h"
#include "tools/tune/tune_source.h"

namespace {

// DOS loads a .COM image at offset 0100h.
const uint32_t kLoadAddress = 0x100;

// A text a person may have written: no NUL and no control bytes but tab, line ends and form feed.
bool LooksLikeText(const std::vector<uint8_t>& bytes) {
    // Bytes of 0x20 and above all pass, so any 8-bit text encoding is accepted, but NUL fails.
    for (uint8_t byte : bytes) {
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') return false;
    }
    return true;
}

Release Refused(const std::string& message) {
    Release release;
    release.message = message;
    return release;
}

// Adjusts a linked value linearly. For example, value 1000 with perStreamByte 1 and perImageByte
// −1, given 10 more stream bytes and 4 more image bytes, gives 1000 + 10 − 4 = 1006.
int32_t Moved(const StubValue& value, int32_t moreStream, int32_t moreImage) {
    return value.value + value.perStreamByte * moreStream + value.perImageByte * moreImage;
}

// The stub for `stream` behind an image ending at `imageEnd`: its moving words set as the link
// would have set them.
std::vector<uint8_t> Stub(uint32_t streamSize, uint32_t imageEnd) {
    std::vector<uint8_t> stub(kStub, kStub + kStubSize);
    int32_t moreStream = static_cast<int32_t>(streamSize) - static_cast<int32_t>(kStubStream);
    int32_t moreImage = static_cast<int32_t>(imageEnd) - static_cast<int32_t>(kStubImageEnd);
    for (uint32_t i = 0; i < kStubWordCount; ++i) {
        const StubWord& word = kStubWords[i];
        // Each moving word is little-endian. The cast to uint16_t makes the adjusted sum wrap
        // modulo 65536, just as a 16-bit link would.
        uint16_t value = static_cast<uint16_t>(stub[word.offset] | stub[word.offset + 1] << 8);
        value = static_cast<uint16_t>(value + word.perStreamByte * moreStream + word.perImageByte * moreImage);
        stub[word.offset] = static_cast<uint8_t>(value);
        stub[word.offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    return stub;
}

}  // namespace

// The module must fit between the end of the program image loaded at 0100h and kModuleRoomEnd.
uint32_t LargestModule() { return kModuleRoomEnd - kLoadAddress - kProgramImageSize; }

Release MakeRelease(const std::vector<uint8_t>& tune, const std::string& name) {
    std::vector<uint8_t> module = tune;
    // Anything that is not a module is tried as tune source. Only if compiling fails does the
    // refusal depend on whether the bytes look like text.
    if (!LooksLikeModule(tune)) {
        TuneResult compiled = CompileTune(std::string(tune.begin(), tune.end()));
        if (!compiled.ok) {
            std::string line = compiled.line > 0 ? std::to_string(compiled.line) : "";
            // For binary input, the message names both accepted forms, since the compiler's error
            // alone would mislead.
            if (!LooksLikeText(tune)) {
                return Refused(name + ": neither a RAD 1.0 module (it does not start with \"RAD \") nor a tune "
                                      "source (" + (line.empty() ? "" : "line " + line + ": ") + compiled.message + ")");
            }
            return Refused(name + (line.empty() ? "" : ":" + line) + ": " + compiled.message);
        }
        module = compiled.module;
    }
    ModuleReport report = CheckModule(module.data(), module.size());
    if (!report.ok) return Refused(name + ": " + CheckFailureText(report));
    // The size limit is checked only after CheckModule, so a malformed module is reported as
    // malformed first.
    if (module.size() > LargestModule()) {
        return Refused(name + ": a module of " + std::to_string(module.size()) + " bytes; ZAV.COM has room for " +
                       std::to_string(LargestModule()) + " (its program, variables and stacks share the 64 KB)");
    }

    Release release;
    release.module = module;
    release.moduleSummary = CheckSummaryText(report);
    release.image.assign(kProgramImage, kProgramImage + kProgramImageSize);
    release.image.insert(release.image.end(), module.begin(), module.end());
    std::vector<uint8_t> stream = pack::Pack(release.image, &release.bitsPerByte);
    std::vector<uint8_t> unpacked;
    std::string error;
    // The stream is unpacked here and compared with the image, so a packer fault is refused at
    // build time, not shipped.
    if (!pack::Unpack(stream, release.image.size(), &unpacked, &error) || unpacked != release.image) {
        return Refused(name + ": the packed program does not unpack to the program (" +
                       (error.empty() ? "other bytes" : error) + ")");
    }
    // moreStream and moreImage measure how far this build differs from the stream and image the
    // stub was linked with.
    uint32_t imageEnd = kLoadAddress + static_cast<uint32_t>(release.image.size());
    int32_t moreStream = static_cast<int32_t>(stream.size()) - static_cast<int32_t>(kStubStream);
    int32_t moreImage = static_cast<int32_t>(imageEnd) - static_cast<int32_t>(kStubImageEnd);
    // The stub unpacks in the one segment, from the stream moved up below its decoder: the program
    // and its module unpacked must end below where the packed stream then lies.
    int32_t room = Moved(kStubStreamReadAt, moreStream, moreImage) - static_cast<int32_t>(imageEnd);
    // room is where the stream lies while being unpacked, minus the end of the unpacked image.
    // Below zero, the output would overrun the stream still being read, so the shortfall −room is
    // reported.
    if (stream.size() > kStubStreamLimit || room < 0) {
        return Refused(name + ": the program and the module take " + std::to_string(release.image.size()) +
                       " bytes unpacked and " + std::to_string(stream.size()) +
                       " packed, and ZAV.COM unpacks them side by side in its 64 KB: it needs a module that "
                       "takes " + std::to_string(room < 0 ? -room : 1) + " bytes less, packed and unpacked together");
    }
    // The stub only stretches upward from the stream size it was linked with, so a shorter stream
    // is refused.
    if (stream.size() < kStubStream) {
        // Never with the program as linked, which alone packs into more; the stub was not made for it.
        return Refused(name + ": the unpacking stub cannot start a program of " +
                       std::to_string(release.image.size()) + " bytes packed into " +
                       std::to_string(stream.size()));
    }
    release.unpackRoom = static_cast<uint32_t>(room);
    release.program = Stub(static_cast<uint32_t>(stream.size()), imageEnd);
    // The packed stream goes inside the patched stub at kStubStreamAt, and the stub bytes after
    // that point follow it.
    release.program.insert(release.program.begin() + kStubStreamAt, stream.begin(), stream.end());
    // Counts only the indices from kProgramImageSize on, which is the module's part of the image,
    // to estimate its share of the packed stream.
    for (size_t i = kProgramImageSize; i < release.image.size(); ++i) {
        release.modulePackedBytes += release.bitsPerByte[i] / 8;
    }
    release.stubSize = kStubSize;
    release.streamSize = static_cast<uint32_t>(stream.size());
    release.ok = true;
    return release;
}
