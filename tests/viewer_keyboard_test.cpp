// Keyboard capture: the viewer's interrupt handler on the simulated keyboard controller, the
// controller's typematic repeat, and key scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/sim/key_script.h"
#include "machine/sim/pc.h"
#include "viewer/viewer.h"

namespace {

// Simulated time is counted in nanoseconds, so this is one millisecond.
const uint64_t kMs = 1000000;

// Each read of port 0x80 advances the simulated clock, and the loop stops at the first read at or
// past timeNs. Callers therefore pass an absolute time, for example pc->timeNs + kMs for one more
// millisecond.
void RunUntil(uint64_t timeNs) {
    while (pc->timeNs < timeNs) PortRead(0x80);
}

SimOptions WithKeys(std::vector<KeyEvent> keys) {
    SimOptions options;
    options.keys = keys;
    return options;
}

// Points vector 0x09, where IRQ 1 arrives, straight at the viewer's KeyboardInterrupt, so no BIOS
// handler runs before it.
void InstallViewerHandler() {
    SetInterruptVectorDirect(0x09, InterruptEntry(KeyboardInterrupt));
}

// Bytes below 0x80 must replace lastScanCode, while bytes with bit 7 set (releases and prefixes
// such as E0 and E1) must leave it alone. For example, 0x48 is stored as 0x48, but 0xC8 leaves the
// preset 0x33.
TEST(KeyboardInterrupt, StoresMakeCodesAndLeavesTheByteAloneForEveryByteWithBit7Set) {
    const struct {
        uint8_t byte;
        uint8_t stored;
    } cases[] = {{0x01, 0x01}, {0x1C, 0x1C}, {0x48, 0x48}, {0x1E, 0x1E}, {0x7F, 0x7F},
                 {0x80, 0x33}, {0xC8, 0x33}, {0xE0, 0x33}, {0xE1, 0x33}, {0xFA, 0x33},
                 {0xFE, 0x33}, {0xFF, 0x33}};
    for (const auto& c : cases) {
        StartSimulatedPc(SimOptions());
        InstallViewerHandler();
        // The value 0x33 is never sent in these cases, so finding it after a bit-7 byte proves the
        // handler wrote nothing.
        lastScanCode = 0x33;

        KeyboardSendByte(c.byte);
        // One millisecond is enough for the byte to be delivered and for the handler to finish.
        RunUntil(pc->timeNs + kMs);

        EXPECT_EQ(lastScanCode, c.stored) << "byte " << int(c.byte);
        // Every byte must be fully handled: read from port 0x60, acknowledged through bit 7 of
        // port 0x61 and then restored, followed by an end of interrupt. Nothing may be passed to
        // the BIOS buffer.
        EXPECT_FALSE(pc->keyboard.outputFull) << "acknowledged";
        EXPECT_EQ(pc->keyboard.portB & 0x80, 0) << "port 0x61 given back";
        EXPECT_EQ(pc->picInService, 0) << "end of interrupt";
        EXPECT_EQ(BiosKeysWaiting(), 0) << "the BIOS is not called";
    }
}

// Only the last byte with bit 7 clear counts. E0 48 stores 0x48 because E0 is skipped, and its
// release E0 C8 leaves 0x48 because C8 has bit 7 set.
TEST(KeyboardInterrupt, KeepsTheNewestMakeCodeAsKeysGoDownAndUp) {
    const struct {
        const char* what;
        std::vector<KeyEvent> keys;
        uint8_t stored;
    } cases[] = {
        {"cursor-block Up (E0 48) as keypad Up", {{10 * kMs, true, 0xE048}}, 0x48},
        {"a make code overwritten by the next",
         {{10 * kMs, true, 0x1E}, {20 * kMs, true, 0x1F}}, 0x1F},
        {"a release leaves the make code", {{10 * kMs, true, 0x1E}, {20 * kMs, false, 0x1E}}, 0x1E},
        {"a tap of 1 ms", {{10 * kMs, true, 0x01}, {11 * kMs, false, 0x01}}, 0x01},
        {"cursor-block release (E0 C8)", {{10 * kMs, true, 0xE048}, {20 * kMs, false, 0xE048}},
         0x48},
        {"a release of an earlier key", {{10 * kMs, true, 0x1E}, {20 * kMs, true, 0x1F},
                                         {30 * kMs, false, 0x1E}}, 0x1F},
    };
    for (const auto& c : cases) {
        StartSimulatedPc(WithKeys(c.keys));
        InstallViewerHandler();

        // All scripted events fall before 30 ms, so by 100 ms every byte has been handled.
        RunUntil(100 * kMs);

        EXPECT_EQ(lastScanCode, c.stored) << c.what;
        EXPECT_EQ(BiosKeysWaiting(), 0) << c.what;
    }
}

// Times at which make codes of a held key reach a handler that records them.
std::vector<uint64_t> makeTimes;

// Records when each 0x1E make code arrives, then acknowledges like the viewer does. Bit 7 of port
// 0x61 is set and restored, and 0x20 goes to port 0x20. Without the acknowledgement the controller
// would hold back the next byte, and no repeats would arrive.
FarPointer RecordingHandler() {
    uint8_t code = PortRead(0x60);
    if (code == 0x1E) makeTimes.push_back(pc->timeNs);
    uint8_t control = PortRead(0x61);
    PortWrite(0x61, control | 0x80);
    PortWrite(0x61, control);
    PortWrite(0x20, 0x20);
    return kReturnFromInterrupt;
}

// Each case pairs a delay code and a rate code given to the BIOS with the delay and repeat period
// the controller must then use. For example, codes 1 and 12 mean 500 ms, then one repeat every 100
// ms.
TEST(SimulatedKeyboard, RepeatsTheHeldKeyAtTheTypematicSettingInForce) {
    const struct {
        uint8_t delayCode, rateCode;
        double delayMs, periodMs;
    } cases[] = {{0, 0, 250, 1000.0 / 30}, {1, 12, 500, 100}, {3, 31, 1000, 500}};
    for (const auto& c : cases) {
        makeTimes.clear();
        // The key is held from 100 ms to 2590 ms, that is for 2490 ms.
        StartSimulatedPc(WithKeys({{100 * kMs, true, 0x1E}, {2590 * kMs, false, 0x1E}}));
        BiosSetTypematic(c.delayCode, c.rateCode);
        SetInterruptVectorDirect(0x09, InterruptEntry(RecordingHandler));

        RunUntil(3000 * kMs);

        ASSERT_GE(makeTimes.size(), 3u);
        EXPECT_NEAR((makeTimes[0]) / 1e6, 100, 0.01);
        EXPECT_NEAR((makeTimes[1] - makeTimes[0]) / 1e6, c.delayMs, 0.01);
        EXPECT_NEAR((makeTimes[2] - makeTimes[1]) / 1e6, c.periodMs, 0.01);
        // Repeats fall at 100 + delay + k·period up to the release. For 500 and 100 ms: (2490 −
        // 500) / 100 = 19.9, truncated to 19, plus 1 gives 20 repeats and 21 make times. For 1000
        // and 500 ms: 2.98 truncates to 2, giving 3 repeats.
        size_t repeats = static_cast<size_t>((2490 - c.delayMs) / c.periodMs) + 1;
        EXPECT_EQ(makeTimes.size(), 1 + repeats) << "no repeat after the release";
    }
}

TEST(SimulatedKeyboard, HoldsTheNextByteUntilTheLastIsAcknowledged) {
    StartSimulatedPc(WithKeys({{10 * kMs, true, 0xE048}}));
    // With a null vector and IRQ 1 masked (bit 1 of picMask), nothing reads or acknowledges the
    // bytes, so the controller's own holding behaviour is all that is tested.
    SetInterruptVectorDirect(0x09, FarPointer{0x0000, 0x0000});
    pc->picMask = 0x02;  // nobody takes IRQ 1

    RunUntil(50 * kMs);
    EXPECT_EQ(PortRead(0x60), 0xE0);
    EXPECT_EQ(pc->keyboard.queueCount, 1u) << "0x48 waits behind the unacknowledged 0xE0";

    // While bit 7 of port 0x61 stays set, port 0x60 keeps returning E0. Only after the bit is
    // cleared does the queued 0x48 come through.
    PortWrite(0x61, 0x80);
    RunUntil(pc->timeNs + kMs);
    EXPECT_EQ(PortRead(0x60), 0xE0) << "nothing new while bit 7 is held set";
    PortWrite(0x61, 0x00);
    RunUntil(pc->timeNs + kMs);
    EXPECT_EQ(PortRead(0x60), 0x48);
}

// Each script line holds a time in milliseconds (1.5 becomes 1500000 ns), then down or up, then a
// key name or a hex code. Comments, blank lines and a leading space are accepted. Note that "up"
// as a key name gives E048.
TEST(KeyScript, ReadsKeyEventsAndRefusesWhatItCannotRead) {
    std::vector<KeyEvent> keys;
    std::string error;
    ASSERT_TRUE(ParseKeyScript("# comment\n\n0 down esc\n1.5 up enter\n 20 down up\n"
                               "30 down pgdn\n40 down kp9\n50 down q\n60 down 0x2a\n"
                               "70 down 0xe04b\n",
                               &keys, &error))
        << error;
    const std::vector<std::pair<uint64_t, uint16_t>> expected = {
        {0, 0x01},        {1500000, 0x1C},   {20 * kMs, 0xE048}, {30 * kMs, 0xE051},
        {40 * kMs, 0x49}, {50 * kMs, 0x10},  {60 * kMs, 0x2A},   {70 * kMs, 0xE04B}};
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].timeNs, expected[i].first) << i;
        EXPECT_EQ(keys[i].key, expected[i].second) << i;
        // Only the second event, "up enter", is a release.
        EXPECT_EQ(keys[i].down, i != 1) << i;
    }

    for (const char* bad : {"x down esc", "10 press esc", "10 down", "10 down shift",
                            "10 down esc esc", "10 down 0x80", "10 down 0xe100", "-5 up esc",
                            "10 down 0x"}) {
        std::vector<KeyEvent> none;
        EXPECT_FALSE(ParseKeyScript(std::string("0 down a\n") + bad + "\n", &none, &error)) << bad;
        EXPECT_TRUE(none.empty()) << bad;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}

}  // namespace
