// Fuzz target: `zav-tune dump` on any bytes. The listing never reads outside them, and its result
// agrees with the checker's.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/tune/module_check.h"
#include "tools/tune/module_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = std::fopen("/dev/null", "w");
    std::vector<uint8_t> bytes(data, data + size);
    bytes.shrink_to_fit();  // exactly its length, so that a read past the end is caught
    int result = DumpModule(sink, "fuzz.rad", bytes);
    if ((result == 0) != CheckModule(data, size).ok) std::abort();
    return 0;
}
