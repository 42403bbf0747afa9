// The text zav-make puts beside ZAV.COM as ZAV.NFO, handed over as the run command hands it over:
// by the run command's own rule (tools/dosbox/text_handover.py, run with python3), so that the
// host tools keep one copy of it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct HandedText {
    std::vector<uint8_t> bytes;      // what goes over as ZAV.NFO
    std::vector<std::string> notes;  // what was done to it and what ZAV will not show, a sentence each
};

// False, with the reason in `error` (naming the text), when the text cannot be read or the rule
// cannot be run.
bool HandOverText(const std::string& path, HandedText* handed, std::string* error);
