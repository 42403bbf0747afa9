// Smooth scrolling by scan lines: the CRT controller's start address and preset row scan,
// written in step with the vertical retrace.
#include "machine/machine.h"
#include "viewer/viewer.h"

namespace {

const uint16_t kCrtcIndexPort = 0x3D4;
const uint16_t kCrtcDataPort = 0x3D5;
const uint16_t kInputStatusPort = 0x3DA;
const uint8_t kVerticalRetrace = 0x08;   // input status bit 3

const uint8_t kPresetRowScanRegister = 0x08;
const uint8_t kStartAddressHigh = 0x0C;
const uint8_t kStartAddressLow = 0x0D;
const uint8_t kKeptBits = 0xE0;          // byte panning (5-6) and bit 7 are not ours

const uint16_t kScanLinesPerRow = 16;
const uint16_t kCellsPerRow = 80;

bool InRetrace() { return (PortRead(kInputStatusPort) & kVerticalRetrace) != 0; }

}  // namespace

// Each wait gives up after kMaxRetracePolls reads, several frames even where a read is fast, so
// that a display whose retrace bit never changes slows the viewer down instead of locking the
// machine while the keyboard is ours; on a working VGA the bound is never reached.
void WaitRetraceEnd() {
    uint16_t polls = kMaxRetracePolls;
    while (InRetrace() && --polls != 0) {
    }
}

// Reads the status until the retrace has begun or `polls` reads (at least one) have been made;
// gives the number of reads made.
uint16_t PollForRetraceStart(uint16_t polls) {
    uint16_t left = polls;
    while (!InRetrace() && --left != 0) {
    }
    return static_cast<uint16_t>(polls - left);
}

void WaitRetraceStart() { PollForRetraceStart(kMaxRetracePolls); }

void SetStartAddress(uint16_t address) {
    // The card latches the start address when the retrace begins; both halves must be in place
    // by then, so no interrupt may come between them.
    DisableInterrupts();
    PortWrite(kCrtcIndexPort, kStartAddressHigh);
    PortWrite(kCrtcDataPort, static_cast<uint8_t>(address >> 8));
    PortWrite(kCrtcIndexPort, kStartAddressLow);
    PortWrite(kCrtcDataPort, static_cast<uint8_t>(address));
    EnableInterrupts();
}

void SetPresetRowScan(uint8_t scanLine) {
    PortWrite(kCrtcIndexPort, kPresetRowScanRegister);
    uint8_t kept = static_cast<uint8_t>(PortRead(kCrtcDataPort) & kKeptBits);
    PortWrite(kCrtcDataPort, static_cast<uint8_t>(kept | (scanLine & 0x0F)));
}

// The most status reads one frame's wait for the retrace has taken: the length of a frame in
// reads on this machine, learnt as the viewer runs.
uint16_t framePolls;

// The start address goes in outside the retrace, to be latched when the next one begins; the
// preset row scan is read at the start of the frame, some 37 lines after that, so it goes in
// once the retrace is seen. Written the other way round, every row boundary would show one
// frame jumped back by a whole row.
//
// The retrace bit is set for only two scan lines. A timer tick that starts notes on several
// channels runs for milliseconds with interrupts off, and one that spans the retrace would hide
// it: that frame would show the new start address with the old preset row scan, and the wait
// would run on into the next frame. So the second half of the wait runs with interrupts held
// off: a tick that falls due then runs just after the preset row scan is in, at most half a
// frame late, and one that began earlier has ended before the retrace comes.
void SetScroll(uint16_t position) {
    WaitRetraceEnd();
    SetStartAddress(static_cast<uint16_t>(position / kScanLinesPerRow * kCellsPerRow));
    uint16_t openPolls = static_cast<uint16_t>(framePolls / 2);
    uint16_t polls = openPolls != 0 ? PollForRetraceStart(openPolls) : 0;
    DisableInterrupts();
    uint16_t closedPolls = PollForRetraceStart(kMaxRetracePolls);
    SetPresetRowScan(static_cast<uint8_t>(position));
    EnableInterrupts();
    // A wait that ran out saw no retrace: it says nothing about the length of a frame.
    uint32_t waited = static_cast<uint32_t>(polls) + closedPolls;
    if (closedPolls < kMaxRetracePolls && waited > framePolls && waited <= kMaxRetracePolls) {
        framePolls = static_cast<uint16_t>(waited);
    }
}
