// Smooth scrolling by scan lines: the CRT controller's start address and preset row scan,
// written in step with the vertical retrace.
#include "machine/machine.h"
#include "machine/pc_hardware.h"
#include "viewer/viewer.h"

namespace {

const uint16_t kMaxRetracePolls = 0xFFFF;
const uint8_t kKeptBits = static_cast<uint8_t>(~kPresetRowScanBits);  // byte panning, bit 7

const uint16_t kScanLinesPerRow = 16;
const uint16_t kCellsPerRow = 80;

// How long a frame is in status reads on this machine: the longest of the first few waits made
// wholly with interrupts held off, so that no handler's time hides among the reads.
const uint8_t kFramesToMeasure = 8;
uint8_t framesMeasured;
uint16_t framePolls;

// The last wait saw no retrace begin: a display whose retrace bit never rises gets no waits with
// interrupts held off.
bool retraceMissed;

bool InRetrace() { return (PortRead(kInputStatusPort) & kStatusVerticalRetrace) != 0; }

// Each wait gives up after kMaxRetracePolls reads, several frames even where a read is fast, so
// that a display whose retrace bit never changes slows the viewer down instead of locking the
// machine while the keyboard is ours; on a working VGA the bound is never reached.
//
// WaitRetraceEnd gives whether a retrace was still in progress when it was called.
bool WaitRetraceEnd() {
    bool inRetrace = InRetrace();
    bool wasInRetrace = inRetrace;
    uint16_t polls = kMaxRetracePolls;
    while (inRetrace && --polls != 0) inRetrace = InRetrace();
    return wasInRetrace;
}

// Reads the status until the retrace has begun, at most `polls` times; gives the number of reads
// that did not see it, so `polls` when none did.
uint16_t PollForRetraceStart(uint16_t polls) {
    uint16_t reads = 0;
    while (reads < polls && !InRetrace()) ++reads;
    return reads;
}

void SetStartAddress(uint16_t address) {
    // The card latches the start address when the retrace begins; both halves must be in place
    // by then, so no interrupt may come between them.
    DisableInterrupts();
    PortWrite(kCrtcIndexPort, kCrtcStartAddressHigh);
    PortWrite(kCrtcDataPort, static_cast<uint8_t>(address >> 8));
    PortWrite(kCrtcIndexPort, kCrtcStartAddressLow);
    PortWrite(kCrtcDataPort, static_cast<uint8_t>(address));
    EnableInterrupts();
}

void SetPresetRowScan(uint8_t scanLine) {
    PortWrite(kCrtcIndexPort, kCrtcPresetRowScan);
    uint8_t kept = static_cast<uint8_t>(PortRead(kCrtcDataPort) & kKeptBits);
    PortWrite(kCrtcDataPort, static_cast<uint8_t>(kept | (scanLine & 0x0F)));
}

}  // namespace

// The start address goes in outside the retrace, to be latched when the next one begins; the
// preset row scan is read at the start of the frame, some 37 lines after that, so it goes in
// once the retrace is seen. Written the other way round, every row boundary would show one
// frame jumped back by a whole row.
//
// The retrace bit is set for only two scan lines, and a timer tick that starts notes on several
// channels runs for milliseconds with interrupts off: one that spanned the retrace would hide
// it, and that frame would show the new start address with the old preset row scan while the
// wait ran on into the next frame. So the last two thirds of each wait run with interrupts held
// off. A tick that falls due then waits in the interrupt controller and runs as soon as the
// preset row scan is in, at most two thirds of a frame late; one that began earlier ends before
// the retrace, if it is shorter than that (the heaviest tick of the carried tune takes 7.5 ms on
// a 386SX-20, half a frame). When the call comes after the retrace has already ended, a handler
// has run since, for a time no read has counted, and the whole wait runs with interrupts off.
void SetScroll(uint16_t position) {
    bool rightAfterRetrace = WaitRetraceEnd();
    SetStartAddress(static_cast<uint16_t>(position / kScanLinesPerRow * kCellsPerRow));
    bool measuring = framesMeasured < kFramesToMeasure;
    if (!measuring && rightAfterRetrace) PollForRetraceStart(static_cast<uint16_t>(framePolls / 3));
    if (!retraceMissed) DisableInterrupts();
    uint16_t polls = PollForRetraceStart(kMaxRetracePolls);
    retraceMissed = polls == kMaxRetracePolls;
    SetPresetRowScan(static_cast<uint8_t>(position));
    EnableInterrupts();
    if (measuring && !retraceMissed) {
        ++framesMeasured;
        if (polls > framePolls) framePolls = polls;
    }
}
