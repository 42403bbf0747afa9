// Fuzz target: any text as tune source. The compiler never fails otherwise than with a message
// naming a line of the text, and whatever it compiles the module checker passes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "tools/tune/module_check.h"
#include "tools/tune/tune_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string source(reinterpret_cast<const char*>(data), size);
    TuneResult result = CompileTune(source);
    if (!result.ok) {
        size_t lines = 1;
        for (char c : source) lines += c == '\n';
        if (result.message.empty() || result.line < 0 || static_cast<size_t>(result.line) > lines) {
            std::abort();
        }
        return 0;
    }
    if (!CheckModule(result.module.data(), result.module.size()).ok) std::abort();
    return 0;
}
