// The VGA in 80x25 colour text mode: CRT controller, input status and frame timing. The frame
// timing follows the clock, so a program that polls the status register sees the retrace come
// and go exactly as often and for as long as on the real card.
#include "machine/sim/vga.h"

#include "machine/sim/pc.h"

namespace {

// 25.175 MHz dot clock: 1007 clocks every 40000 ns; 800 clocks a line, 640 of them shown.
const uint64_t kClocksPerStep = 1007;
const uint64_t kNsPerStep = 40000;
const uint64_t kClocksPerLine = 800;
const uint64_t kShownClocksPerLine = 640;
const uint32_t kShownLines = 400;

// The CRT controller as the BIOS leaves it in mode 3 (registers 0x00 to 0x18).
const uint8_t kMode3Crtc[] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                              0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                              0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};

// This truncates, so it gives the number of whole dot clocks elapsed since time 0.
uint64_t ClocksNow() { return pc->timeNs * kClocksPerStep / kNsPerStep; }

// When scan line `line` (counted from time 0) begins: the first time ClocksNow() reaches it.
uint64_t LineStartNs(uint64_t line) {
    uint64_t clocks = line * kClocksPerLine;
    return (clocks * kNsPerStep + kClocksPerStep - 1) / kClocksPerStep;
}

uint16_t StartAddressRegister() {
    VgaState& vga = pc->vga;
    // Register 0x0C supplies bits 8-15 and register 0x0D bits 0-7.
    return static_cast<uint16_t>(vga.crtc[kCrtcStartAddressHigh] << 8 |
                                 vga.crtc[kCrtcStartAddressLow]);
}

void RecordPicture() {
    VgaState& vga = pc->vga;
    // The start address is the one latched at the last retrace, while the preset row scan is the
    // register's value now, at the frame's start.
    vga.shown.startAddress = vga.latchedStartAddress;
    vga.shown.presetRowScan =
        static_cast<uint8_t>(vga.crtc[kCrtcPresetRowScan] & kPresetRowScanBits);
    vga.shown.recorded = true;
    // Past kVgaMaxFrames, `shown` is still updated but no longer stored by frame.
    if (vga.frame < kVgaMaxFrames) vga.pictures[vga.frame] = vga.shown;
}

uint8_t InputStatus() {
    uint64_t clocks = ClocksNow();
    // The line comes from linesDone, not from the clock, so this is only right once VgaAdvance has
    // brought linesDone up to the present.
    uint32_t lineInFrame = static_cast<uint32_t>(pc->vga.linesDone % kVgaLinesPerFrame);  // caught up
    bool retrace = lineInFrame >= kVgaRetraceStartLine &&
                   lineInFrame < kVgaRetraceStartLine + kVgaRetraceLines;
    if (pc->vga.retraceSignal == kRetraceStuckClear) retrace = false;
    if (pc->vga.retraceSignal == kRetraceStuckSet) retrace = true;
    bool blank = lineInFrame >= kShownLines || clocks % kClocksPerLine >= kShownClocksPerLine;
    return static_cast<uint8_t>((retrace ? kStatusVerticalRetrace : 0) |
                                (blank ? kStatusDisplayDisabled : 0));
}

}  // namespace

void VgaReset() {
    VgaState& vga = pc->vga;
    vga.crtcIndex = 0;
    for (int i = 0; i < 256; ++i) vga.crtc[i] = 0;
    for (unsigned i = 0; i < sizeof kMode3Crtc; ++i) vga.crtc[i] = kMode3Crtc[i];
    vga.retraceSignal = kRetraceLive;
    // Counting begins at the current line, so VgaAdvance does not replay every line from time 0.
    vga.linesDone = ClocksNow() / kClocksPerLine;
    vga.nextLineNs = LineStartNs(vga.linesDone + 1);
    vga.frame = 0;
    vga.latchedStartAddress = StartAddressRegister();
    vga.awaitingStatusRead = false;
    vga.scrollWriteCount = 0;
    vga.scrollSteps = 0;
    vga.scrollStepsLate = 0;
    vga.mixedFrames = 0;
    vga.pictureAwaitsCheck = false;
    for (uint32_t i = 0; i < kVgaMaxFrames; ++i) vga.pictures[i] = VgaPicture();
    // Frame 0 gets its picture from the reset state.
    RecordPicture();
}

void VgaAdvance() {
    VgaState& vga = pc->vga;
    // One call may cover many lines when the clock has jumped, and each line's events are handled
    // in order.
    while (vga.nextLineNs <= pc->timeNs) {
        ++vga.linesDone;
        vga.nextLineNs = LineStartNs(vga.linesDone + 1);
        uint32_t lineInFrame = static_cast<uint32_t>(vga.linesDone % kVgaLinesPerFrame);
        if (lineInFrame == kVgaRetraceStartLine) {
            // Every write made in the frame now ending is in: the position its picture wanted.
            if (vga.pictureAwaitsCheck && vga.scrollSteps > 0 &&
                VgaScrollPosition(vga.shown.startAddress, vga.shown.presetRowScan) !=
                    vga.lastScrollPosition) {
                ++vga.mixedFrames;
            }
            vga.pictureAwaitsCheck = false;
            ++vga.frame;
            vga.latchedStartAddress = StartAddressRegister();
        } else if (lineInFrame == 0) {
            // The picture is taken at the frame's first displayed line, and it is checked at the
            // next retrace.
            RecordPicture();
            vga.pictureAwaitsCheck = true;
        }
    }
}

uint8_t VgaPortRead(uint16_t port) {
    VgaState& vga = pc->vga;
    if (port == kCrtcIndexPort) return vga.crtcIndex;
    if (port == kCrtcDataPort) return vga.crtc[vga.crtcIndex];
    // The input status register.
    if (vga.awaitingStatusRead && vga.scrollWriteCount > 0) {
        VgaScrollWrite& last = vga.scrollWrites[vga.scrollWriteCount - 1];
        // Only the first status read after a register 0x08 write sets workAfterNs, because
        // awaitingStatusRead is cleared below.
        last.workAfterNs = pc->timeNs - last.timeNs;
    }
    vga.awaitingStatusRead = false;
    return InputStatus();
}

void VgaPortWrite(uint16_t port, uint8_t value) {
    VgaState& vga = pc->vga;
    if (port == kCrtcIndexPort) {
        vga.crtcIndex = value;
        return;
    }
    // The CRT controller's data port.
    vga.crtc[vga.crtcIndex] = value;
    if (vga.crtcIndex == kCrtcPresetRowScan) {
        // A write counts as late when the previous write was not in the frame just before. Writes
        // in frames 5 and 7 make one late step.
        if (vga.scrollSteps > 0 && vga.frame != vga.lastScrollFrame + 1) ++vga.scrollStepsLate;
        ++vga.scrollSteps;
        vga.lastScrollFrame = vga.frame;
        // The position pairs the written row scan with the start address latched at the last
        // retrace, not with the register's current value.
        vga.lastScrollPosition =
            VgaScrollPosition(vga.latchedStartAddress, value & kPresetRowScanBits);
    }
    // Records stop at kVgaMaxScrollWrites, but the counters above keep running.
    if (vga.crtcIndex == kCrtcPresetRowScan && vga.scrollWriteCount < kVgaMaxScrollWrites) {
        vga.scrollWrites[vga.scrollWriteCount++] =
            VgaScrollWrite{pc->timeNs, vga.frame, vga.latchedStartAddress,
                           static_cast<uint8_t>(value & kPresetRowScanBits), 0};
        vga.awaitingStatusRead = true;
    }
}

uint32_t VgaScrollPosition(uint16_t startAddress, uint8_t presetRowScan) {
    // A row has 80 cells and 16 scan lines. Start address 160 with row scan 3 gives 2 × 16 + 3 =
    // 35.
    return static_cast<uint32_t>(startAddress) / 80 * 16 + presetRowScan;
}

VgaPicture VgaCurrentPicture() { return pc->vga.shown; }

void WriteScrollLog(FILE* file) {
    const VgaState& vga = pc->vga;
    for (uint32_t i = 0; i < vga.scrollWriteCount; ++i) {
        const VgaScrollWrite& write = vga.scrollWrites[i];
        std::fprintf(file, "%llu %u %u %u\n",
                     static_cast<unsigned long long>(write.timeNs / 1000), write.frame,
                     write.startAddress, write.presetRowScan);
    }
}

uint32_t VgaMixedFrames() {
    const VgaState& vga = pc->vga;
    uint32_t count = vga.scrollWriteCount;
    if (count == 0) return 0;
    uint32_t mixed = 0;
    uint32_t next = 0;
    uint32_t wanted = 0;
    for (uint32_t frame = vga.scrollWrites[0].frame;
         frame <= vga.scrollWrites[count - 1].frame && frame < kVgaMaxFrames; ++frame) {
        // `wanted` carries the position of the last write made in or before this frame. Frames
        // with no write keep the previous value.
        while (next < count && vga.scrollWrites[next].frame <= frame) {
            wanted = VgaScrollPosition(vga.scrollWrites[next].startAddress,
                                       vga.scrollWrites[next].presetRowScan);
            ++next;
        }
        const VgaPicture& picture = vga.pictures[frame];
        // A frame whose picture was never recorded is not counted.
        if (picture.recorded &&
            VgaScrollPosition(picture.startAddress, picture.presetRowScan) != wanted) {
            ++mixed;
        }
    }
    return mixed;
}

void ReportScrolling(FILE* file) {
    const VgaState& vga = pc->vga;
    uint32_t count = vga.scrollWriteCount;
    if (count == 0) {
        std::fprintf(file, "zav-sim: no scrolling\n");
        return;
    }
    uint32_t missed = 0;
    uint64_t largestWorkNs = 0;
    for (uint32_t i = 1; i < count; ++i) {
        // Any gap between the frames of consecutive writes counts once, however many frames it
        // spans.
        if (vga.scrollWrites[i].frame != vga.scrollWrites[i - 1].frame + 1) ++missed;
        // Only the work after writes 0 to count-2 is compared, so the final write's workAfterNs is
        // never included.
        if (vga.scrollWrites[i - 1].workAfterNs > largestWorkNs) {
            largestWorkNs = vga.scrollWrites[i - 1].workAfterNs;
        }
    }
    uint32_t mixed = VgaMixedFrames();
    // 449 lines × 800 clocks / 25.175 MHz gives about 14268 µs per frame.
    double frameNs = 1e9 * kVgaLinesPerFrame * kClocksPerLine / 25175000.0;
    std::fprintf(file,
                 "zav-sim: %u scroll steps in frames %u to %u, %u of them not on the next frame, "
                 "%u frames showing a mixed position; largest work between two: %.1f us, "
                 "%.4f of a frame\n",
                 count, vga.scrollWrites[0].frame, vga.scrollWrites[count - 1].frame, missed,
                 mixed, largestWorkNs / 1000.0, largestWorkNs / frameNs);
}
