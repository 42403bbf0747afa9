// Reading a whole file for the host tools. With stdio a failed read (a folder, say) is a result;
// a stream iterator would throw it instead.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <string>
#include <vector>

inline bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}
