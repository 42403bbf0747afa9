// `zav-tune dump`: a readable listing of a RAD 1.0 module: header, description, instruments,
// order list and every pattern as 64 lines by channel, as far as the module could be read.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <string>
#include <vector>

// Writes the listing of `bytes` (read from `path`) to `out`; gives 0 when the module passes the
// checker, else 1 after the checker's message.
int DumpModule(FILE* out, const std::string& path, const std::vector<uint8_t>& bytes);
