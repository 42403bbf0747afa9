// The text file reader and standard output, shared by both machines: the line rule over DOS
// handle reads through a small buffer, and the sticky file status.
#include "machine/dos_services.h"
#include "machine/machine.h"

namespace {

const uint8_t kCarriageReturn = 0x0D;
const uint8_t kLineFeed = 0x0A;
const uint8_t kEndOfText = 0x1A;
const int kNoByte = -1;  // end of file, end of text or a failed read

uint16_t status;       // first error since fileStatus() was last read
uint16_t fileHandle;
bool fileOpen;
bool readFailed;       // a failed read ends the file for every later read
bool atEnd;            // end of file, or 0x1A seen: 0x1A stays in front of the reader for ever

uint8_t buffer[128];
uint16_t bufferLength;
uint16_t bufferPosition;

void Fail(uint16_t error) {
    if (status == 0) status = error;
}

// The next byte without consuming it, refilling the buffer when it has run dry.
int PeekByte() {
    if (!fileOpen || readFailed || atEnd) return kNoByte;
    if (bufferPosition == bufferLength) {
        uint16_t got = 0;
        uint16_t error = DosRead(fileHandle, buffer, sizeof buffer, &got);
        if (error != 0) {
            readFailed = true;
            Fail(error);
            return kNoByte;
        }
        bufferPosition = 0;
        bufferLength = got > sizeof buffer ? sizeof buffer : got;
        if (bufferLength == 0) {
            atEnd = true;
            return kNoByte;
        }
    }
    uint8_t next = buffer[bufferPosition];
    if (next == kEndOfText) {
        atEnd = true;
        return kNoByte;
    }
    return next;
}

void SkipByte() { ++bufferPosition; }

}  // namespace

void OpenTextFile(const char* name) {
    fileOpen = false;
    readFailed = false;
    atEnd = false;
    bufferLength = 0;
    bufferPosition = 0;
    uint16_t handle = 0;
    uint16_t error = DosOpenForReading(name, &handle);
    if (error != 0) {
        Fail(error);
        return;
    }
    fileHandle = handle;
    fileOpen = true;
}

uint8_t ReadTextLine(uint8_t* chars, uint8_t room) {
    unsigned count = 0;  // a full register: no widening in the loop
    // The physical line straight from the buffer, a buffer at a time: its first `room`
    // characters copied, the rest passed over (it may be megabytes long), up to its carriage
    // return. This loop is most of the program's start: a byte at a time through PeekByte it
    // took twice as long.
    int next = PeekByte();
    while (next != kNoByte && next != kCarriageReturn) {
        unsigned position = bufferPosition;
        while (position < bufferLength) {
            uint8_t c = buffer[position];
            // Both stops lie below every printable character: one comparison for most bytes.
            if (c <= kEndOfText && (c == kCarriageReturn || c == kEndOfText)) break;
            if (count < room) chars[count++] = c;
            ++position;
        }
        bufferPosition = static_cast<uint16_t>(position);
        next = PeekByte();
    }
    if (next == kCarriageReturn) {
        SkipByte();
        if (PeekByte() == kLineFeed) SkipByte();
    }
    return static_cast<uint8_t>(count);
}

void CloseTextFile() {
    if (!fileOpen) return;
    fileOpen = false;
    uint16_t error = DosClose(fileHandle);
    if (error != 0) Fail(error);
}

uint16_t fileStatus() {
    uint16_t result = status;
    status = 0;
    return result;
}

void WriteLine(const char* text) {
    static const uint8_t kLineEnd[2] = {kCarriageReturn, kLineFeed};
    uint16_t length = 0;
    while (text[length] != 0) ++length;
    DosWrite(kStandardOutput, reinterpret_cast<const uint8_t*>(text), length);
    DosWrite(kStandardOutput, kLineEnd, sizeof kLineEnd);
}
