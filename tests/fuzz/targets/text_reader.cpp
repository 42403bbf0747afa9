// Fuzz target: the text reader's line rule (machine/text_file.cpp) over any file contents, any
// sizes of what each DOS read delivers, and DOS errors injected into the open, a read or the
// close. Every line must be what a plain reading of the rule over the bytes gives (the bytes up
// to a failed read, when one fails), never longer than its room, and the status must tell of
// every failure.
//
// Input: 6 bytes of settings, then the file.
//   0       bit 0: the open fails; bit 1: the close fails; bit 2: a read fails
//   1, 2    the offset (low byte first) that a failing read would pass
//   3       the sizes DOS reads deliver: 0 all that was asked, else a sequence seeded by it
//   4       the room of each line (the viewer's is 80)
//   5       how many lines are read, beyond 123
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "machine/dos_services.h"
#include "machine/machine.h"

namespace {

const size_t kSettingsSize = 6;
const uint16_t kHandle = 5;
const uint16_t kAccessDenied = 5;
const uint16_t kReadFault = 0x1E;

struct FakeFile {
    const uint8_t* bytes;
    size_t size;
    size_t offset;
    bool open;
    bool openFails, closeFails, readFails;
    size_t readFailsPast;
    uint32_t sizeSeed;   // 0: every read delivers what was asked
    bool failed;         // a read has failed
};
FakeFile file;

// The length of the next read that delivers less than asked: 1 to `count`.
uint16_t ShortRead(uint16_t count) {
    file.sizeSeed ^= file.sizeSeed << 13;
    file.sizeSeed ^= file.sizeSeed >> 17;
    file.sizeSeed ^= file.sizeSeed << 5;
    return static_cast<uint16_t>(1 + file.sizeSeed % count);
}

// The line rule read plainly over the whole text: characters up to a carriage return or 0x1A,
// at most `room` of them kept; the rest of the line passed over; the carriage return consumed
// with a line feed right after it; 0x1A never consumed.
std::vector<uint8_t> ReferenceLine(const uint8_t* text, size_t size, size_t* position,
                                   size_t room) {
    std::vector<uint8_t> line;
    size_t p = *position;
    while (p < size && text[p] != 0x0D && text[p] != 0x1A) {
        if (line.size() < room) line.push_back(text[p]);
        ++p;
    }
    if (p < size && text[p] == 0x0D) {
        ++p;
        if (p < size && text[p] == 0x0A) ++p;
    }
    *position = p;
    return line;
}

}  // namespace

uint16_t DosOpenForReading(const char*, uint16_t* handle) {
    if (file.openFails) return kAccessDenied;
    file.open = true;
    *handle = kHandle;
    return 0;
}

uint16_t DosRead(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* bytesRead) {
    *bytesRead = 0;
    if (handle != kHandle || !file.open || file.failed) std::abort();  // read after a failure
    if (file.readFails && file.offset + count > file.readFailsPast) {
        file.failed = true;
        return kReadFault;
    }
    size_t left = file.size - file.offset;
    uint16_t got = file.sizeSeed != 0 && count != 0 ? ShortRead(count) : count;
    if (got > left) got = static_cast<uint16_t>(left);
    for (uint16_t i = 0; i < got; ++i) buffer[i] = file.bytes[file.offset + i];
    file.offset += got;
    *bytesRead = got;
    return 0;
}

uint16_t DosWrite(uint16_t, const uint8_t*, uint16_t) { return 0; }

// As the machine's: a search of at least one byte.
uint16_t FindByte(const uint8_t* bytes, uint16_t length, uint8_t value) {
    if (length == 0) std::abort();
    uint16_t place = 0;
    while (place < length && bytes[place] != value) ++place;
    return place;
}

uint16_t DosClose(uint16_t handle) {
    if (handle != kHandle || !file.open) std::abort();
    file.open = false;
    return file.closeFails ? kAccessDenied : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSettingsSize) return -1;
    file = FakeFile();
    file.openFails = data[0] & 1;
    file.closeFails = data[0] & 2;
    file.readFails = data[0] & 4;
    file.readFailsPast = static_cast<size_t>(data[1] | data[2] << 8);
    file.sizeSeed = data[3];
    size_t room = data[4];
    int lines = 123 + data[5];
    file.bytes = data + kSettingsSize;
    file.size = size - kSettingsSize;

    fileStatus();  // a status left by an earlier input is not this one's
    OpenTextFile("zav.nfo");
    // What the reader can see: the bytes before the first failed read, as if the file ended there.
    std::vector<std::vector<uint8_t>> got;
    uint8_t* chars = static_cast<uint8_t*>(std::malloc(room == 0 ? 1 : room));
    for (int i = 0; i < lines; ++i) {
        uint8_t count = ReadTextLine(chars, static_cast<uint8_t>(room));
        if (count > room) std::abort();
        got.emplace_back(chars, chars + count);
    }
    std::free(chars);
    CloseTextFile();
    bool failed = fileStatus() != 0;

    bool opened = !file.openFails;
    size_t visible = file.failed ? file.offset : file.size;
    size_t position = 0;
    for (int i = 0; i < lines; ++i) {
        std::vector<uint8_t> want;
        if (opened) want = ReferenceLine(file.bytes, visible, &position, room);
        if (got[i] != want) std::abort();
    }
    if (failed != (file.openFails || file.failed || file.closeFails)) std::abort();
    if (file.open) std::abort();  // opened and never closed
    return 0;
}
