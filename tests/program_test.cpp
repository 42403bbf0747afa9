// The program as a whole on the simulated PC: start-up order, exit codes and the exit chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/sim/pc.h"
#include "machine/sim/run.h"
#include "tests/sim_helpers.h"

namespace {

// Starts a machine with default options and copies every byte of its memory, so a later run can be
// compared byte for byte with the state a fresh machine starts in.
std::vector<uint8_t> MemoryOfAFreshMachine() {
    StartSimulatedPc(SimOptions());
    return std::vector<uint8_t>(pc->memory, pc->memory + sizeof pc->memory);
}

TEST(Program, WithoutTheTextFileWritesTwoLinesEndsWithOneAndTouchesNothing) {
    std::vector<uint8_t> fresh = MemoryOfAFreshMachine();

    SimRun run = RunProgram(OptionsFor(ScratchDirectory()));

    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.stdoutText(),
              "ZAV.NFO not found!\r\nNext time get your files from a proper BBS!\r\n");
    EXPECT_EQ(pc->portWriteCount, 0u) << "no port written: no timer, chip or display change";
    EXPECT_EQ(pc->typematicCallCount, 0u);
    EXPECT_EQ(GetInterruptVectorDirect(0x08), kBiosTimerHandler);
    EXPECT_EQ(GetInterruptVectorDirect(0x09), kBiosKeyboardHandler);
    // Memory differs from a fresh machine only in the BIOS tick count that time moved on.
    const uint32_t kTickCount = 0x46C;
    size_t differences = 0;
    // Bytes 0x46C to 0x46F are skipped; each other byte that differs from the fresh copy adds one
    // to differences.
    for (uint32_t i = 0; i < fresh.size(); ++i) {
        if (i < kTickCount || i >= kTickCount + 4) differences += pc->memory[i] != fresh[i];
    }
    EXPECT_EQ(differences, 0u);
}

TEST(Program, AUserBreakDuringLoadingEndsWith255) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", "text\r\n");
    SimOptions options = OptionsFor(directory);
    options.userBreakAtService = 2;  // the first read

    SimRun run = RunProgram(options);

    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 255);
    // Nothing was printed, so the break came before the not-found lines could be written.
    EXPECT_EQ(run.stdoutText(), "");
}

TEST(Program, AUserBreakDuringAnyDosServiceEndsWith255AndGivesEverythingBack) {
    std::string directory = ScratchDirectory();
    WriteFile(directory, "zav.nfo", "text\r\n");
    SimOptions options = OptionsFor(directory);
    // A key pressed at 0.5 s and released 1 ms later; this run must end with 0, and its count of
    // DOS services sets how many break points the loop below tries.
    options.keys = {KeyEvent{500000000, true, 0x01}, KeyEvent{501000000, false, 0x01}};
    SimRun normal = RunProgram(options);
    ASSERT_EQ(normal.exitCode, 0);
    uint32_t services = pc->dosServiceCount - 1;  // the last one ends the process
    ASSERT_GE(services, 6u) << "open, reads, close, and interrupt 09h got, set and set back";

    // The same options are replayed with the break moved to each service from 1 to services in
    // turn, so every service before the final exit is interrupted once; each run must end with 255
    // and leave the machine as ExpectMachineGivenBack checks.
    for (uint32_t service = 1; service <= services; ++service) {
        options.userBreakAtService = service;
        SimRun run = RunProgram(options);
        std::string what = "a break at DOS service " + std::to_string(service);
        ASSERT_EQ(run.failure, "") << what;
        EXPECT_EQ(run.exitCode, 255) << what;
        ExpectMachineGivenBack(what);
    }
}

// As namespace-scope globals these start at zero and are never reset, so the counts below hold for
// a single run of the test.
int calls[3];
int order;
ExitHandler savedByFirst;
ExitHandler savedBySecond;

// Each handler first puts back the handler that was current when it was installed, so every call
// unwinds one link and the chain ends with what was there before the first install.
void FirstHandler() {
    currentExitHandler = savedByFirst;
    calls[0] = ++order;
}

void SecondHandler() {
    currentExitHandler = savedBySecond;
    calls[1] = ++order;
}

TEST(ExitChain, RunsHandlersLastInstalledFirstEachOnceThenEnds) {
    StartSimulatedPc(SimOptions());
    // Installing saves the current handler before replacing it: savedByFirst gets the fresh
    // machine's handler, savedBySecond gets FirstHandler.
    savedByFirst = currentExitHandler;
    currentExitHandler = FirstHandler;
    savedBySecond = currentExitHandler;
    currentExitHandler = SecondHandler;

    try {
        // EndProgram is expected never to return: it runs the chain and then throws ProgramExit
        // with the code.
        EndProgram(7);
        FAIL() << "EndProgram returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 7);
    }
    // Second ran first (1), First second (2), each exactly once, and the chain ended at the empty
    // handler a fresh machine starts with.
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(calls[0], 2);
    EXPECT_EQ(order, 2);
    EXPECT_EQ(currentExitHandler, nullptr);
    EXPECT_TRUE(pc->ended);
    EXPECT_EQ(pc->exitCode, 7);
}

}  // namespace
