// The text file reader and standard output, shared by both machines: the line rule over DOS
// handle reads through a buffer of 8 KB, and the sticky file status.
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

// Big enough that a text of one line of a megabyte is passed over in 128 DOS calls, small enough
// to leave a module most of the segment.
uint8_t buffer[8192];
uint16_t bufferLength;
uint16_t bufferPosition;
uint16_t textLength;   // the buffer's bytes in front of the first 0x1A in it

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
        textLength = FindByte(buffer, bufferLength, kEndOfText);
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
    // The physical line a buffer at a time: its end in the buffer found by one search (the line
    // may be megabytes long, and this is most of the program's start), its first `room`
    // characters copied. A byte that PeekByte gives lies in front of the buffer's first 0x1A, so
    // the search has at least that byte to look at and never passes the end of the text.
    int next = PeekByte();
    while (next != kNoByte && next != kCarriageReturn) {
        unsigned position = bufferPosition;
        unsigned end = position + FindByte(buffer + position, static_cast<uint16_t>(textLength - position),
                                           kCarriageReturn);
        while (position < end && count < room) chars[count++] = buffer[position++];
        bufferPosition = static_cast<uint16_t>(end);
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
