// What zav-make carries of the DOS build: the program of ZAV.COM as linked, without a module, and
// the unpacking stub that starts it. Made at build time by tools/make/embed_program.py.
#pragma once

#include <stdint.h>

// The program's image, loaded at 0100h. Its module goes right behind it (the program reads it
// there), and must end at or below kModuleRoomEnd, where the program's variables begin.
extern const uint8_t kProgramImage[];
extern const uint32_t kProgramImageSize;
extern const uint32_t kModuleRoomEnd;

// A word of the stub that moves with the packed stream's length and with where the image ends:
// by +1, -1 or 0 for each byte more.
struct StubWord {
    uint32_t offset;  // in kStub
    int32_t perStreamByte;
    int32_t perImageByte;
};

// A value of the stub's link that moves likewise.
struct StubValue {
    int32_t value;  // with the stream and the image of the stub's link
    int32_t perStreamByte;
    int32_t perImageByte;
};

// The stub as linked with a stream of kStubStream bytes behind a program whose image ends at
// kStubImageEnd; the stream goes in at kStubStreamAt.
extern const uint8_t kStub[];
extern const uint32_t kStubSize;
extern const uint32_t kStubStreamAt;
extern const uint32_t kStubStream;
extern const uint32_t kStubImageEnd;
extern const StubWord kStubWords[];
extern const uint32_t kStubWordCount;
// It takes streams of kStubStream to kStubStreamLimit bytes, and the image must end at or below
// where it reads the stream from.
extern const uint32_t kStubStreamLimit;
extern const StubValue kStubStreamReadAt;
