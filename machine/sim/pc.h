// The simulated PC of the host build: one clock, a 1 MB memory, the interrupt controller, the
// timer, the BIOS and DOS services, and devices reached through a port table. Time is virtual:
// it moves only by the costs of what the program does (a port access, a BIOS or DOS service, an
// interrupt's entry, a BIOS interrupt handler; `PcCosts`), all through AdvanceTime, so every run
// with the same inputs is the same run.
//
// Hardware interrupts are delivered only between port accesses and at the end of services, only
// while the interrupt flag is set, and only when the interrupt controller has no unacknowledged
// interrupt of equal or higher priority. A handler runs with the flag clear, as on the real
// machine, and the flag comes back as it was when the handler returns.
//
// The whole observable state lives in one plain struct, `SimulatedPc`, in memory shared with
// child processes: RunProgram (run.h) runs the program in a fresh child process, so that every
// run starts with every program variable at zero, and the parent reads what it did from here.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/pc_hardware.h"
#include "machine/sim/keyboard.h"
#include "machine/sim/opl2.h"
#include "machine/sim/vga.h"

// ---- What things cost, in virtual nanoseconds -----------------------------------------------------
// The simulated PC charges time for what the program asks of the machine and for what runs in
// its place; the program's own code between these costs nothing. A profile gives every cost.
struct PcCosts {
    uint64_t portAccessNs;           // a port access, with the few instructions around it
    uint64_t statusReadNs;           // a read of the VGA's input status as a wait polls it
    uint64_t interruptEntryNs;       // a hardware interrupt into a handler of the program and back
    uint64_t biosTimerHandlerNs;     // the BIOS's handler of interrupt 08h, entry to return
    uint64_t biosKeyboardHandlerNs;  // the BIOS's handler of interrupt 09h
    uint64_t dosServiceNs;           // a DOS service
    uint64_t biosServiceNs;          // a BIOS service
};

// Round figures, for the tests where time only has to pass.
const PcCosts kRoundCosts = {1000, 1000, 0, 20000, 20000, 200000, 50000};
// A 386SX-20, the slowest machine the program is meant for: DOSBox at 3000 cycles, as
// tools/measure/zav_machine_costs.py measures it (machine/README.md has the figures). A DOS
// service is a read of a file; getting or setting a vector takes 7 µs.
const PcCosts k386Sx20Costs = {1610, 2420, 10680, 5670, 6340, 45830, 4000};
// A fast PC: DOSBox at 60000 cycles, with a VGA on a fast bus that answers a status read in
// 100 ns (DOSBox charges every port an ISA cycle).
const PcCosts kFastPcCosts = {960, 100, 530, 950, 1940, 3320, 1520};

const uint64_t kNsPerSecond = 1000000000ull;

// ---- Places in the simulated memory -------------------------------------------------------------
const uint16_t kProgramSegment = 0x1000;         // where the simulated program "lives"
const FarPointer kBiosTimerHandler = {0xFEA5, 0xF000};
const FarPointer kBiosKeyboardHandler = {0xE987, 0xF000};

// ---- What a run is given -------------------------------------------------------------------------
struct KeyEvent {
    uint64_t timeNs;
    bool down;
    uint16_t key;  // set-1 make code; 0xE0nn for a key of the separate cursor block
};

struct SimOptions {
    std::string directory = ".";   // the current directory, a host folder
    double maxSeconds = 120;        // virtual seconds; a run still going then ends with 124
    std::vector<KeyEvent> keys;

    // Injected faults, all off by default.
    bool openFails = false;                 // DOS open answers "access denied"
    int64_t readFailsAtByte = -1;           // a read that would pass this file offset fails
    bool closeFails = false;
    uint32_t criticalErrorAtService = 0;    // the Nth DOS service (from 1) meets a critical error
    uint32_t userBreakAtService = 0;        // DOS reports a user break during the Nth service

    PcCosts costs = kRoundCosts;
};

// ---- What a run leaves behind --------------------------------------------------------------------
struct PortWriteRecord {
    uint64_t timeNs;
    uint16_t port;
    uint8_t value;
};

struct TypematicCall {
    uint64_t timeNs;
    uint8_t delayCode;
    uint8_t rateCode;
    FarPointer keyboardVector;  // interrupt 09h's vector at the moment of the call
};

const uint32_t kMaxPortWrites = 1u << 24;
const uint32_t kMaxStdout = 1u << 16;
const uint32_t kMaxTypematicCalls = 64;
const int kMaxProgramHandlers = 4;

struct SimulatedPc {
    uint64_t timeNs;
    uint64_t timeLimitNs;
    bool interruptsEnabled;
    bool inHandler;

    uint8_t memory[1 << 20];

    // Interrupt controller (master 8259): request, in-service and mask registers.
    uint8_t picRequest;
    uint8_t picInService;
    uint8_t picMask;

    // Timer channel 0: mode 3, divisor 0 meaning 65536.
    uint8_t pitCommand;
    uint8_t pitLowByte;
    bool pitLowWritten;
    uint32_t pitDivisor;
    uint64_t pitStartNs;       // when the present divisor began counting
    uint64_t pitPeriodsDone;   // interrupts raised since then
    uint64_t pitNextPeriodNs;  // when the next one falls due
    uint16_t pitLatch;         // the count latched by a counter-latch command
    uint8_t pitLatchBytesLeft; // 2 after the latch command: low byte, then high byte

    KeyboardState keyboard;
    VgaState vga;
    Opl2State opl;

    // The program's hardware interrupt handlers, by entry number.
    InterruptHandler programHandlers[kMaxProgramHandlers];
    int programHandlerCount;

    // DOS.
    uint32_t dosServiceCount;
    int hostFile;              // the one open file, or -1
    uint64_t hostFileOffset;
    uint32_t stdoutLength;
    char stdoutBytes[kMaxStdout];

    // Logs.
    uint32_t portWriteCount;
    PortWriteRecord portWrites[kMaxPortWrites];
    uint32_t typematicCallCount;
    TypematicCall typematicCalls[kMaxTypematicCalls];
    uint8_t typematicDelayCode;   // the setting in force (the BIOS default at start)
    uint8_t typematicRateCode;
    bool biosAfterPrefix;         // the BIOS keyboard handler saw 0xE0 or 0xE1 last

    // The end.
    bool ended;
    uint8_t exitCode;
    char failure[256];         // what the simulation itself refused (a jump into nowhere, ...)
};

extern SimulatedPc* pc;
extern SimOptions simOptions;

// A fresh machine as DOS leaves it: BIOS handlers on interrupts 08h and 09h, the timer at its
// default rate, a DOS screen on the first text page, interrupts enabled. The previous machine
// (and what it recorded) is gone.
void StartSimulatedPc(const SimOptions& options);

// The one way simulated time passes: moves the clock on (ending the run at its time limit), lets
// every device catch up, and so raises the interrupts that fall due. DeliverPendingInterrupts
// then runs those that the interrupt flag and the controller allow.
void AdvanceTime(uint64_t ns);
void DeliverPendingInterrupts();

// The vector table read and written as memory, for the simulation's own use and for tests.
FarPointer GetInterruptVectorDirect(uint8_t number);
void SetInterruptVectorDirect(uint8_t number, FarPointer handler);

// ---- Devices ------------------------------------------------------------------------------------
// Each device reaches the processor through the port table in pc.cpp: a read function for the
// ports it answers and a write function for those it takes, and is told whenever the clock has
// moved on (its Advance). The keyboard, the VGA and the OPL2 have headers of their own.

// The interrupt controller (pic.cpp). Devices raise their request lines; the processor side asks
// for the line to serve next (-1: none may be served now) and acknowledges it.
void RaiseIrq(int line);
int PicNextIrq();
void PicAcknowledge(int line);
uint8_t PicPortRead(uint16_t port);
void PicPortWrite(uint16_t port, uint8_t value);

// The timer's channel 0 (pit.cpp).
void PitReset();
void PitAdvance();
uint8_t PitPortRead(uint16_t port);
void PitPortWrite(uint16_t port, uint8_t value);

// BIOS handlers and services (bios.cpp).
void BiosReset();
void BiosTimerInterrupt();
void BiosKeyboardInterrupt();
uint32_t BiosTickCount();
int BiosKeysWaiting();

// DOS (dos.cpp). Every DOS service starts here: it counts the service, lets its time pass, ends
// the program with 255 when a user break is injected for it, and says whether a critical error
// is injected for it (the service then fails, and no prompt ever appears).
bool BeginDosService();

// Thrown by ExitProcess to unwind out of the program; only the simulation catches it.
struct ProgramExit {
    uint8_t code;
};

// Records a fault of the simulation itself (not of the program) and ends the run.
[[noreturn]] void SimulationFailure(const char* what);

// Writes of one port, in order (from the port write log).
std::vector<uint8_t> PortWritesTo(uint16_t port);
