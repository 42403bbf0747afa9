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

void WaitRetraceStart() {
    uint16_t polls = kMaxRetracePolls;
    while (!InRetrace() && --polls != 0) {
    }
}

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

// The start address goes in outside the retrace, to be latched when the next one begins; the
// preset row scan is read at the start of the frame, some 37 lines after that, so it goes in
// once the retrace is seen. Written the other way round, every row boundary would show one
// frame jumped back by a whole row.
void SetScroll(uint16_t position) {
    WaitRetraceEnd();
    SetStartAddress(static_cast<uint16_t>(position / kScanLinesPerRow * kCellsPerRow));
    WaitRetraceStart();
    SetPresetRowScan(static_cast<uint8_t>(position));
}
