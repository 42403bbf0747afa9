// zav-make for the page: the same making (release.cpp) compiled to WebAssembly, called from
// JavaScript through plain C functions. The caller copies the tune into memory it got from
// zav_buffer, calls zav_make, and reads the result through the other functions, which stay valid
// until the next zav_make.
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/make/release.h"

namespace {

std::vector<uint8_t> input;
Release release;

}  // namespace

extern "C" {

// Room for a tune of `size` bytes, to be filled before zav_make.
uint8_t* zav_buffer(uint32_t size) {
    input.assign(size, 0);
    return input.data();
}

// Makes ZAV.COM from the tune in the buffer, named `name` in messages: 1 when made, 0 when refused.
int zav_make(const char* name) {
    release = MakeRelease(input, name);
    return release.ok ? 1 : 0;
}

const char* zav_message() { return release.message.c_str(); }
const char* zav_module_summary() { return release.moduleSummary.c_str(); }
const uint8_t* zav_program() { return release.program.data(); }
uint32_t zav_program_size() { return static_cast<uint32_t>(release.program.size()); }
uint32_t zav_stub_size() { return release.stubSize; }
uint32_t zav_stream_size() { return release.streamSize; }
uint32_t zav_image_size() { return static_cast<uint32_t>(release.image.size()); }
uint32_t zav_module_size() { return static_cast<uint32_t>(release.module.size()); }
uint32_t zav_module_packed_size() { return static_cast<uint32_t>(release.modulePackedBytes + 0.5); }
uint32_t zav_largest_module() { return LargestModule(); }
uint32_t zav_unpack_room() { return release.unpackRoom; }

}  // extern "C"
