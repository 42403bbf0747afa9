// Smooth scrolling on the simulated VGA: register values, one frame per call, and what the
// picture of each frame shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/sim/pc.h"
#include "viewer/viewer.h"

namespace {

const double kFrameNs = 1e9 / 70.086;

void SelectCrtc(uint8_t index) { PortWrite(0x3D4, index); }
uint8_t Crtc(uint8_t index) { return pc->vga.crtc[index]; }

uint32_t Shown(const VgaPicture& picture) {
    return VgaScrollPosition(picture.startAddress, picture.presetRowScan);
}

// Runs on until the frame whose retrace was the last to begin has started; gives its picture.
VgaPicture FinishFrame() {
    uint32_t frame = pc->vga.frame;
    while (!pc->vga.pictures[frame].recorded) PortRead(0x80);
    return pc->vga.pictures[frame];
}

void WaitRetraceBegins() {
    while (PortRead(0x3DA) & 0x08) {
    }
    while (!(PortRead(0x3DA) & 0x08)) {
    }
}

struct RegisterCase {
    uint16_t position;
    uint8_t presetBefore;
    uint16_t startAddress;
    uint8_t presetAfter;
};

TEST(SetScroll, WritesStartAddressAndPresetRowScanKeepingBits5To7) {
    const RegisterCase cases[] = {
        {0, 0x00, 0, 0x00},       {800, 0x00, 4000, 0x00},    {809, 0x00, 4000, 0x09},
        {2383, 0x00, 11840, 0x0F}, {2384, 0x00, 11920, 0x00}, {2400, 0x00, 12000, 0x00},
        {5, 0x40, 0, 0x45},       {5, 0x1F, 0, 0x05},         {13, 0xE0, 0, 0xED},
    };
    for (const RegisterCase& c : cases) {
        StartSimulatedPc(SimOptions());
        pc->vga.crtc[0x08] = c.presetBefore;

        SetScroll(c.position);

        EXPECT_EQ(Crtc(0x0C) << 8 | Crtc(0x0D), c.startAddress) << "position " << c.position;
        EXPECT_EQ(Crtc(0x08), c.presetAfter) << "position " << c.position;
        EXPECT_EQ(Shown(FinishFrame()), c.position % 16 + c.startAddress / 80 * 16u)
            << "the picture of the frame shows position " << c.position;
    }
}

TEST(SetScroll, NCallsTakeNFramesAndEveryFrameShowsItsPosition) {
    StartSimulatedPc(SimOptions());
    const std::vector<uint16_t> positions = {0, 1, 15, 16, 17, 31, 32, 800, 799, 2384, 0, 16, 15};
    SetScroll(0);  // in step with the display from here on
    uint32_t firstFrame = pc->vga.frame;

    for (uint16_t position : positions) SetScroll(position);
    FinishFrame();

    ASSERT_EQ(pc->vga.frame, firstFrame + positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(Shown(pc->vga.pictures[firstFrame + 1 + i]), positions[i]) << "call " << i;
    }
}

TEST(SetScroll, ADeadRetraceBitDelaysButNeverLocksTheMachine) {
    for (VgaRetraceSignal signal : {kRetraceStuckClear, kRetraceStuckSet}) {
        StartSimulatedPc(SimOptions());
        pc->vga.retraceSignal = signal;

        SetScroll(809);

        EXPECT_EQ(Crtc(0x0C) << 8 | Crtc(0x0D), 4000);
        EXPECT_EQ(Crtc(0x08), 9);
        // One wait gives up after two frames' time, the other is over at once: not for ever.
        EXPECT_GT(pc->timeNs, 2 * kFrameNs);
        EXPECT_LT(pc->timeNs, 3 * kFrameNs);
    }
}

int timerInterrupts;
int interruptsInsideTheStartAddress;

// Looks at the program's last write before this interrupt: one of the first three writes of the
// start address means the interrupt came between its halves.
FarPointer CheckingTimerHandler() {
    ++timerInterrupts;
    for (uint32_t i = pc->portWriteCount; i-- > 0;) {
        const PortWriteRecord& write = pc->portWrites[i];
        if (write.port == 0x20) continue;  // this handler's own end of interrupt
        bool inside = (write.port == 0x3D4 && (write.value == 0x0C || write.value == 0x0D)) ||
                      (write.port == 0x3D5 && i > 0 && pc->portWrites[i - 1].port == 0x3D4 &&
                       pc->portWrites[i - 1].value == 0x0C);
        interruptsInsideTheStartAddress += inside;
        break;
    }
    PortWrite(0x20, 0x20);
    return kReturnFromInterrupt;
}

TEST(SetScroll, NoInterruptComesBetweenTheWritesOfTheStartAddress) {
    StartSimulatedPc(SimOptions());
    SetInterruptVectorDirect(0x08, InterruptEntry(CheckingTimerHandler));
    PortWrite(0x43, 0x36);  // an interrupt every 3 µs or so: one is due during every write
    PortWrite(0x40, 4);
    PortWrite(0x40, 0);

    for (uint16_t position = 0; position < 40; ++position) SetScroll(position);

    EXPECT_GT(timerInterrupts, 1000);
    EXPECT_EQ(interruptsInsideTheStartAddress, 0);
}

// The simulated card must catch a scroll that writes its registers at the wrong moment, or the
// tests above would prove nothing.
TEST(SimulatedVga, RunsAt70FramesWithTwoLinesOfRetraceEach) {
    StartSimulatedPc(SimOptions());
    int rises = 0, setReads = 0;
    bool was = false;
    while (pc->timeNs < 1000000000ull) {
        bool retrace = (PortRead(0x3DA) & 0x08) != 0;
        if (retrace && !was) ++rises;
        setReads += retrace;
        was = retrace;
    }
    EXPECT_EQ(rises, 70);
    EXPECT_EQ(pc->vga.frame, 70u);
    EXPECT_NEAR(static_cast<double>(setReads) / rises, 63.6, 1.0) << "about 64 us per retrace";
}

TEST(SimulatedVga, LatchesTheStartAddressAtRetraceAndThePresetAtFrameStart) {
    StartSimulatedPc(SimOptions());
    SetScroll(15);
    FinishFrame();
    // Both registers for position 16 written once the retrace is seen: the start address is
    // latched already, so the frame shows row 0 with no lines skipped, a jump back of 15.
    WaitRetraceBegins();
    SelectCrtc(0x0C);
    PortWrite(0x3D5, 0);
    SelectCrtc(0x0D);
    PortWrite(0x3D5, 80);
    SelectCrtc(0x08);
    PortWrite(0x3D5, 0);
    EXPECT_EQ(Shown(FinishFrame()), 0u);
    WaitRetraceBegins();
    EXPECT_EQ(Shown(FinishFrame()), 16u) << "the next frame has caught up";

    // A preset row scan written after the frame has started is seen one frame late.
    PortWrite(0x3D5, 7);
    EXPECT_EQ(Shown(VgaCurrentPicture()), 16u);
    WaitRetraceBegins();
    EXPECT_EQ(Shown(FinishFrame()), 23u);

    // The frame that showed the new start address with the old preset row scan counts as mixed,
    // in the records and in the whole run's count alike.
    WaitRetraceBegins();
    EXPECT_EQ(VgaMixedFrames(), 1u);
    EXPECT_EQ(pc->vga.mixedFrames, 1u);
}

TEST(SimulatedVga, ScreenTextGivesTheRowsOnScreenAsUtf8) {
    StartSimulatedPc(SimOptions());
    const uint8_t cells[] = {0xC9, 0xCD, 0xBB, ' ', 0xFA, 0x01, 0x00, 'Z', 0xB0, 0xE1};
    for (size_t i = 0; i < sizeof cells; ++i) pc->memory[0xB8000 + 50 * 160 + 2 * i] = cells[i];

    SetScroll(805);  // row 50 at the top, five scan lines of it hidden
    FinishFrame();
    std::string screen = ScreenText();

    EXPECT_EQ(screen.substr(0, screen.find('\n')).substr(0, 22), "╔═╗ ·☺ Z░ß");
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);
}

}  // namespace
