// The VGA in 80x25 colour text mode: CRT controller, input status and frame timing.
//
// Frame timing of the 400-line text mode: a 25.175 MHz dot clock, 800 clocks per scan line and
// 449 scan lines per frame (70.086 frames a second). Within each 449-line period, counted from
// time 0: lines 0-399 are displayed, the vertical retrace (input status bit 3) covers lines
// 412 and 413, and the next frame starts 37 lines after the retrace began.
//
// What the hardware takes when: the start address (registers 0x0C/0x0D) is latched the instant
// the retrace begins; the preset row scan (register 0x08) is read when the frame starts. Frame n
// is the one whose retrace was the n-th since time 0 (frame 0 is the one on screen at time 0);
// its picture is what was latched at that retrace and read at its start.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

const uint32_t kVgaLinesPerFrame = 449;
const uint32_t kVgaRetraceStartLine = 412;
const uint32_t kVgaRetraceLines = 2;
const uint32_t kVgaMaxFrames = 1u << 15;     // pictures recorded (about 7.8 minutes)
const uint32_t kVgaMaxScrollWrites = 1u << 15;

// How the input status register's retrace bit behaves; a test may make it dead.
enum VgaRetraceSignal : uint8_t { kRetraceLive = 0, kRetraceStuckClear, kRetraceStuckSet };

struct VgaPicture {
    uint16_t startAddress;   // in character cells
    uint8_t presetRowScan;   // bits 0-4 of register 0x08
    bool recorded;
};

// One write of register 0x08, as the program made it.
struct VgaScrollWrite {
    uint64_t timeNs;
    uint32_t frame;          // the frame whose retrace was the last one begun
    uint16_t startAddress;   // latched at that retrace: what the frame shows
    uint8_t presetRowScan;   // bits 0-4 of the value written
    uint64_t workAfterNs;    // until the next read of the input status: the caller's own work
};

struct VgaState {
    uint8_t crtcIndex;
    uint8_t crtc[256];
    VgaRetraceSignal retraceSignal;

    uint64_t linesDone;      // scan lines begun since time 0 that have been looked at
    uint64_t nextLineNs;     // when the line after them begins
    uint32_t frame;          // retraces begun since time 0
    uint16_t latchedStartAddress;
    VgaPicture shown;                     // the picture of the last frame that has started
    VgaPicture pictures[kVgaMaxFrames];   // by frame number, while the numbers last

    bool awaitingStatusRead;             // since the last write of register 0x08
    uint32_t scrollWriteCount;
    VgaScrollWrite scrollWrites[kVgaMaxScrollWrites];

    // The whole run, however long, counted as it goes (the records above end after some minutes).
    uint64_t scrollSteps;                // writes of register 0x08
    uint64_t scrollStepsLate;            // of those, not in the frame after the one before
    uint64_t mixedFrames;                // frames that showed another position than the last set
    uint32_t lastScrollFrame;
    uint32_t lastScrollPosition;
    bool pictureAwaitsCheck;             // `shown` is checked once the frame's writes are all in
};

void VgaReset();
// Called whenever the clock has moved on.
void VgaAdvance();
// The CRT controller's ports and the input status register read; the CRT controller's written.
uint8_t VgaPortRead(uint16_t port);
void VgaPortWrite(uint16_t port, uint8_t value);

// The scroll position a start address and preset row scan show, in scan lines.
uint32_t VgaScrollPosition(uint16_t startAddress, uint8_t presetRowScan);
// The picture on screen now (during the blanking after a retrace: the frame before).
VgaPicture VgaCurrentPicture();
// One line per write of register 0x08: virtual µs, frame, start address, preset row scan.
void WriteScrollLog(FILE* file);
// How the scrolling went: writes, frame steps other than one, the largest work between two.
void ReportScrolling(FILE* file);
// Frames whose picture is not the position of the last write of register 08h before them: a start
// address latched without its preset row scan (a torn frame).
uint32_t VgaMixedFrames();
// The 25 rows from the start address on screen now, code page 437 as UTF-8, a newline after each.
std::string ScreenText();
