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
// Work stops this long, plus the longest piece of it seen, before the retrace is due.
const uint16_t kRetraceMarginClocks = 300;                       // 250 µs
const uint16_t kFirstPieceClocks = 240;                          // until pieces have been timed
const uint16_t kLongestPieceClocks = kNominalFrameClocks / 8;    // longer: suspended, not working
// Interrupts come back if the retrace has not come this long after it should have.
const uint16_t kHoldSlackClocks = 240;
// A retrace not seen an eighth of a frame after its time was missed; the next one is due.
const uint16_t kOverdueFraction = 8;
// Once a frame is seen through inside a step, its work goes on while the next frame's set-up (a
// browse step and the start address: an eighth of a frame is ample) keeps its time, together with
// what the work does after it is told to stop: the rest of a tick's sequencing, its writes
// queued. That is measured as it goes, and taken as half a frame at least.
const uint16_t kSetUpFraction = 8;
const uint16_t kLeastTailFraction = 2;
const uint8_t kFarPolls = 4;
const uint8_t kNearPolls = 16;

uint16_t frameClocks;        // 0 before the first frame
bool retraceSeen;            // retraceClock holds when a retrace was seen to begin
uint16_t retraceClock;
uint16_t pieceClocks;        // the longest a piece of spare-time work has taken, on average over a grant
bool piecesTimed;            // pieceClocks holds a time seen, not the first guess
uint16_t grantClock;         // when the work in progress was last granted pieces
uint8_t granted;             // how many; 0 before its first grant
bool grantTimed;             // false once it was told to stop: what it does then is not timed
uint16_t stopClock;          // when it was told to stop
uint16_t tailClocks;         // the longest it went on after that, until its step ended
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

bool RetraceWithin(uint8_t polls) {
    for (uint8_t i = 0; i < polls; ++i) {
        if (InRetrace()) return true;
    }
    return false;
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
    while (since >= frameClocks + frameClocks / kOverdueFraction) {
        since = static_cast<uint16_t>(since - frameClocks);
    }
    return since >= frameClocks ? 0 : static_cast<uint16_t>(frameClocks - since);
}

// A retrace began at `now`. Two seen a frame apart measure the frame, by an eighth of the
// difference at a time, so that the granularity of the polls averages out.
void NoteRetrace(uint16_t now) {
    uint16_t since = static_cast<uint16_t>(now - retraceClock);
    if (retraceSeen && since > frameClocks - frameClocks / 4 && since < frameClocks + frameClocks / 4) {
        frameClocks = static_cast<uint16_t>(frameClocks + static_cast<int16_t>(since - frameClocks) / 8);
    }
    retraceSeen = true;
    retraceClock = now;
}

// The work in progress asks again, having done what it was granted: the pieces are timed.
uint16_t TimeGrant() {
    uint16_t now = Now();
    uint16_t took = static_cast<uint16_t>(now - grantClock);
    uint16_t perPiece = granted == 0 ? 0 : static_cast<uint16_t>(took / granted);
    if (grantTimed && perPiece != 0 && perPiece < kLongestPieceClocks &&
        (!piecesTimed || perPiece > pieceClocks)) {
        pieceClocks = perPiece;
        piecesTimed = true;
    }
    grantClock = now;
    return now;
}

// How many pieces to grant out of `clocks`, keeping one piece and the margin in hand: half of
// what fits, so that the work asks again while a misjudged piece time can still be made good.
uint8_t PiecesWithin(uint16_t clocks) {
    uint16_t reserve = static_cast<uint16_t>(pieceClocks + kRetraceMarginClocks);
    if (clocks < reserve + pieceClocks) return 0;
    uint16_t pieces = static_cast<uint16_t>((clocks - reserve) / pieceClocks / 2);
    if (pieces == 0) return 1;
    return static_cast<uint8_t>(pieces > 255 ? 255 : pieces);
}

bool RetraceNear(uint16_t now) { return PiecesWithin(ClocksToRetrace(now)) == 0; }

void NoteTail() {
    uint16_t took = static_cast<uint16_t>(Now() - stopClock);
    if (took > tailClocks && took < frameClocks) tailClocks = took;
}

void Step(uint16_t now) {
    grantClock = now;
    granted = 0;
    grantTimed = true;
    spareTimeWork.step();
    if (!grantTimed) NoteTail();
}

// Waits for the retrace to begin. While it is far, steps of spare-time work fill the wait (when
// `mayWork`) between looks at the status; near it, nothing but the status is read, with
// interrupts held off: a handler, though short, may run longer than the two-line pulse and hide
// it. A phase not known yet is watched for in the same way, with interrupts on. Returns early
// when a step saw the frame through itself.
void AwaitRetrace(bool mayWork) {
    uint16_t start = Now();
    while (retraceSeen) {
        if (RetraceWithin(kFarPolls)) {
            NoteRetrace(Now());
            return;
        }
        uint16_t now = Now();
        if (static_cast<uint16_t>(now - start) >= kWaitLimitClocks) return;
        if (RetraceNear(now)) break;
        if (mayWork && spareTimeOn) {
            Step(now);
            if (!framePending) return;
        }
    }
    uint16_t holdStart = Now();
    uint16_t holdFor = static_cast<uint16_t>(pieceClocks + kRetraceMarginClocks + kHoldSlackClocks);
    if (retraceSeen) {
        DisableInterrupts();
        holding = true;
    }
    for (;;) {
        if (RetraceWithin(kNearPolls)) {
            NoteRetrace(Now());
            return;
        }
        uint16_t now = Now();
        if (static_cast<uint16_t>(now - start) >= kWaitLimitClocks) return;
        if (holding && static_cast<uint16_t>(now - holdStart) >= holdFor) {
            holding = false;
            EnableInterrupts();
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
    // A tick that fell due while the retrace was near starts now, not after the next frame's set-up.
    if (mayWork && spareTimeOn) Step(Now());
    // Spare time begins once the frame's phase is known.
    if (spareTimeWanted && !spareTimeOn && retraceSeen) {
        spareTimeOn = true;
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

uint8_t PiecesMayGo() {
    uint16_t now = TimeGrant();
    if (framePending) {
        granted = PiecesWithin(ClocksToRetrace(now));
        if (granted != 0) return granted;
        FinishFrame(false);  // the frame first
        now = Now();
        grantClock = now;
    }
    uint16_t tail = static_cast<uint16_t>(frameClocks / kLeastTailFraction);
    if (tailClocks > tail) tail = tailClocks;
    uint16_t setUp = static_cast<uint16_t>(frameClocks / kSetUpFraction + tail);
    uint16_t left = ClocksToRetrace(now);
    granted = left > setUp ? PiecesWithin(static_cast<uint16_t>(left - setUp)) : 0;
    grantTimed = granted != 0;
    stopClock = now;
    return granted;
}

void BeginSpareTime() { spareTimeWanted = true; }

void EndSpareTime() {
    if (spareTimeOn) spareTimeWork.end();
    spareTimeOn = false;
    spareTimeWanted = false;
}
