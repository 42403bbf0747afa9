// Smooth scrolling by scan lines: the CRT controller's start address and preset row scan,
// written in step with the vertical retrace, and the time each frame leaves over before it.
#include "machine/machine.h"
#include "machine/pc_hardware.h"
#include "viewer/viewer.h"

SpareTimeWork spareTimeWork;

namespace {

const uint8_t kKeptBits = static_cast<uint8_t>(~kPresetRowScanBits);  // byte panning, bit 7

const uint16_t kScanLinesPerRow = 16;
const uint16_t kCellsPerRow = 80;

// Times are in timer clocks (1,193,182 a second). The text mode shows 70.086 frames a second;
// the frame is measured as the viewer goes, from the retraces it sees.
const uint16_t kNominalFrameClocks = 17025;
// A wait gives up after two frames: a display whose retrace bit never changes then slows the
// viewer down instead of locking the machine while the keyboard is ours.
const uint16_t kWaitLimitClocks = 2 * kNominalFrameClocks;
// Work stops two pieces of it (a register write with the sequencing around it, timed as it goes)
// and a margin before the retrace is due; the margin is what an interrupt handler may add there.
const uint16_t kMarginClocks = 300;
const uint16_t kFirstPieceClocks = 240;               // until pieces have been timed
const uint16_t kLongestPieceClocks = kNominalFrameClocks / 8;  // longer: suspended, not working
// Once a frame is seen through inside a step, its work goes on until five eighths of a frame
// before the next retrace: the browse step and the next start address need an eighth, and what
// the work does after it is told to stop (the rest of a tick's sequencing, its writes queued)
// half a frame on the slowest machine.
const uint16_t kAfterFrameStopClocks = kNominalFrameClocks / 8 * 5;
// A retrace not seen an eighth of a frame after its time was missed; the next one is due.
const uint16_t kOverdueClocks = kNominalFrameClocks / 8;
const uint8_t kPollsPerClockRead = 16;

uint16_t frameClocks;        // 0 before the first frame
bool retraceSeen;            // retraceClock holds when a retrace was seen to begin
uint16_t retraceClock;
uint16_t pieceClocks;        // the longest a piece of spare-time work has taken, on average over a grant
uint16_t grantClock;         // when the work in progress began, or was last granted pieces
uint8_t granted;             // how many; 0 when it has not been or was told to stop
uint8_t piecesLeft;          // of them
bool framePending;           // the start address is in; the preset row scan waits for the retrace
uint8_t pendingScanLine;
bool holding;                // interrupts are held off while the retrace is near
bool spareTimeWanted;
bool spareTimeOn;

bool InRetrace() { return (PortRead(kInputStatusPort) & kStatusVerticalRetrace) != 0; }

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

uint16_t Now() {
    if (holding) return TimerClock();
    DisableInterrupts();
    uint16_t now = TimerClock();
    EnableInterrupts();
    return now;
}

// Clocks until the retrace after the last one seen: 0 for a while after its time, as it may come
// a little late by the measure; once that is over, it passed unseen and the next is counted.
uint16_t ClocksToRetrace(uint16_t now) {
    uint16_t since = static_cast<uint16_t>(now - retraceClock);
    while (since >= frameClocks + kOverdueClocks) since = static_cast<uint16_t>(since - frameClocks);
    return since >= frameClocks ? 0 : static_cast<uint16_t>(frameClocks - since);
}

// A retrace began at `now`; one seen a frame after the last measures the frame.
void NoteRetrace(uint16_t now) {
    uint16_t since = static_cast<uint16_t>(now - retraceClock);
    if (retraceSeen && since > kNominalFrameClocks - kOverdueClocks &&
        since < kNominalFrameClocks + kOverdueClocks) {
        frameClocks = since;
    }
    retraceSeen = true;
    retraceClock = now;
}

// Pieces to grant out of `clocks`, keeping two pieces and the margin in hand: half of what fits, so
// that the work asks again while a misjudged piece time can still be made good.
uint8_t PiecesWithin(uint16_t clocks) {
    uint16_t reserve = static_cast<uint16_t>(2 * pieceClocks + kMarginClocks);
    if (clocks < reserve) return 0;
    uint16_t pieces = static_cast<uint16_t>((clocks - reserve) / pieceClocks / 2 + 1);
    return static_cast<uint8_t>(pieces > 255 ? 255 : pieces);
}

void Step(uint16_t now) {
    grantClock = now;
    granted = piecesLeft = 0;
    spareTimeWork.step();
}

// Waits for the retrace to begin. While it is far, steps of spare-time work fill the wait (when
// `mayWork`) between looks at the status; near it, nothing but the status is read, with
// interrupts held off: a handler, though short, may run longer than the two-line pulse and hide
// it. A phase not known yet is watched for with interrupts on. Returns early when a step saw the
// frame through itself.
void AwaitRetrace(bool mayWork) {
    uint16_t start = Now();
    uint16_t now = start;
    uint16_t heldSince = 0;
    bool held = false;
    for (;;) {
        bool near = !retraceSeen || PiecesWithin(ClocksToRetrace(now)) == 0;
        if (near && retraceSeen && !held) {
            DisableInterrupts();
            holding = held = true;
            heldSince = now;
        }
        for (uint8_t i = 0; i < kPollsPerClockRead; ++i) {
            if (InRetrace()) {
                NoteRetrace(Now());
                return;
            }
        }
        now = Now();
        if (static_cast<uint16_t>(now - start) >= kWaitLimitClocks) return;
        // Interrupts come back if the retrace has not come in twice the time they were held for.
        if (holding && static_cast<uint16_t>(now - heldSince) >= 4 * pieceClocks + 2 * kMarginClocks) {
            holding = false;  // the retrace is late: wait on with interrupts on
            EnableInterrupts();
        }
        if (!near && mayWork && spareTimeOn) {
            Step(now);
            if (!framePending) return;
        }
    }
}

void FinishFrame(bool mayWork) {
    AwaitRetrace(mayWork);
    if (framePending) {
        SetPresetRowScan(pendingScanLine);
        framePending = false;
    }
    if (holding) {
        holding = false;
        EnableInterrupts();
    }
    if (spareTimeOn) {
        // A tick that fell due while the retrace was near starts now, not after the next frame's
        // set-up.
        if (mayWork) Step(Now());
    } else if (spareTimeWanted && retraceSeen) {
        spareTimeOn = true;  // spare time begins once the frame's phase is known
        spareTimeWork.begin();
    }
}

void WaitRetraceEnd() {
    uint16_t start = Now();
    while (InRetrace() && static_cast<uint16_t>(Now() - start) < kWaitLimitClocks) {
    }
}

}  // namespace

// The start address goes in outside the retrace, to be latched when the next one begins; the
// preset row scan is read at the start of the frame, some 37 lines after that, so it goes in
// once the retrace is seen. Written the other way round, every row boundary would show one
// frame jumped back by a whole row.
//
// The retrace bit is set for only two scan lines, so nothing long may run then: the work done in
// the wait (the music, see SpareTimeWork) goes in pieces that end, with a margin, before the
// retrace is due by the frame's measured length, and the last stretch of the wait reads nothing
// but the status, with interrupts held off.
void SetScroll(uint16_t position) {
    if (frameClocks == 0) {
        frameClocks = kNominalFrameClocks;
        pieceClocks = kFirstPieceClocks;
    }
    WaitRetraceEnd();
    SetStartAddress(static_cast<uint16_t>(position / kScanLinesPerRow * kCellsPerRow));
    pendingScanLine = static_cast<uint8_t>(position);
    framePending = true;
    FinishFrame(true);
}

bool PieceMayGo() {
    if (piecesLeft == 0) {
        // The work has done what it was granted: the pieces are timed, and more granted.
        uint16_t now = Now();
        if (granted != 0) {
            uint16_t perPiece = static_cast<uint16_t>(static_cast<uint16_t>(now - grantClock) / granted);
            if (perPiece > pieceClocks && perPiece < kLongestPieceClocks) pieceClocks = perPiece;
        }
        grantClock = now;
        uint16_t left = ClocksToRetrace(now);
        if (framePending && PiecesWithin(left) == 0) {
            FinishFrame(false);  // the frame first
            grantClock = Now();
            left = ClocksToRetrace(grantClock);
        }
        // After the frame, work stops early; told to stop, it does the rest of its sequencing
        // without asking again: no piece to time.
        if (!framePending) left = left > kAfterFrameStopClocks ? left - kAfterFrameStopClocks : 0;
        granted = piecesLeft = PiecesWithin(left);
        if (piecesLeft == 0) return false;
    }
    --piecesLeft;
    return true;
}

void BeginSpareTime() { spareTimeWanted = true; }

void EndSpareTime() {
    if (spareTimeOn) spareTimeWork.end();
    spareTimeOn = false;
    spareTimeWanted = false;
}
