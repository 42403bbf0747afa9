// Putting a ZAV.COM together from a tune, with no compiler: the tune is checked (a tune source
// compiled first), put right behind the program's image, and the two are packed behind the
// unpacking stub. zav-make and the page (through the WebAssembly build) both make ZAV.COM here.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Release {
    bool ok = false;
    std::string message;  // when not ok: what is wrong, for the person who gave the tune

    std::vector<uint8_t> module;  // the module carried: the tune as given, or compiled
    std::string moduleSummary;    // the checker's one line on it
    std::vector<uint8_t> image;   // what ZAV.COM unpacks to: the program, then the module
    std::vector<uint8_t> program; // ZAV.COM: the stub, then the packed image
    uint32_t stubSize = 0;
    uint32_t streamSize = 0;
    uint32_t unpackRoom = 0;  // what the module could still take, packed and unpacked together
    std::vector<double> bitsPerByte;  // what each byte of the image costs in the stream
    double modulePackedBytes = 0;     // the module's part of the stream
};

// `tune` is a RAD 1.0 module (it starts with "RAD ") or a tune source; `name` names it in messages.
Release MakeRelease(const std::vector<uint8_t>& tune, const std::string& name);

// The longest module that fits behind the program in its segment, in bytes; the program and the
// module must also unpack beside their packed stream (Release::unpackRoom).
uint32_t LargestModule();
