// zav-compose: turns a tune source into a RAD 1.0 module, or a module into the C++ source that
// carries it in the program.
//   zav-compose SOURCE -o MODULE          compile; a SOURCE that already is a module is copied
//   zav-compose --embed MODULE -o FILE    write FILE defining embeddedModule with MODULE's bytes
// Exit 0 on success, 1 with a message naming the file and line on bad input, 2 on bad usage.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/tune/read_file.h"
#include "tools/tune/tune_source.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zav-compose SOURCE -o MODULE\n"
                 "       zav-compose --embed MODULE -o FILE.cpp\n");
    return 2;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (out) return true;
    std::remove(path.c_str());
    return false;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    bool embed = false;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--embed") {
            embed = true;
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
            return Usage();
        }
    }
    if (input.empty() || output.empty()) return Usage();

    std::vector<uint8_t> bytes;
    if (!ReadFile(input, &bytes)) {
        std::fprintf(stderr, "zav-compose: cannot read %s\n", input.c_str());
        return 1;
    }
    if (embed) {
        std::string source = EmbeddedModuleSource(bytes, BaseName(input));
        if (!WriteFile(output, source.data(), source.size())) {
            std::fprintf(stderr, "zav-compose: cannot write %s\n", output.c_str());
            return 1;
        }
        return 0;
    }

    std::vector<uint8_t> module = bytes;
    if (!LooksLikeModule(bytes)) {
        TuneResult result = CompileTune(std::string(bytes.begin(), bytes.end()));
        if (!result.ok) {
            if (result.line > 0) {
                std::fprintf(stderr, "%s:%d: %s\n", input.c_str(), result.line, result.message.c_str());
            } else {
                std::fprintf(stderr, "%s: %s\n", input.c_str(), result.message.c_str());
            }
            return 1;
        }
        module = result.module;
    }
    if (!WriteFile(output, module.data(), module.size())) {
        std::fprintf(stderr, "zav-compose: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
