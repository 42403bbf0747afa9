// The tune source language: a readable text (instruments as named register fields, patterns as
// tracker rows, the order list, the speed and the description) turned into a RAD 1.0 module image.
// assets/README.md describes the language; assets/zav.tune is written in it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct TuneResult {
    bool ok = false;
    std::vector<uint8_t> module;  // the image, when ok
    int line = 0;                 // the source line at fault (1-based; 0 when none applies)
    std::string message;          // what is wrong, when not ok
};

// Compiles a tune source. Never throws on bad input: any text gives either a module that keeps
// every limit of the format, or a message naming the source line and the fault.
TuneResult CompileTune(const std::string& source);

// True when `bytes` already is a module image (it starts with the signature) rather than a
// source, so that a finished module can be embedded in place of the carried tune.
bool LooksLikeModule(const std::vector<uint8_t>& bytes);

// A C++ source that defines `embeddedModule` (assets/embedded_module.h) with these bytes.
std::string EmbeddedModuleSource(const std::vector<uint8_t>& module, const std::string& origin);
