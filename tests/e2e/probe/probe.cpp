// PROBE.COM: looks at the machine from inside DOS, for the end-to-end tests. It prints
//   INT08 ssss:oooo        the timer interrupt's vector
//   INT09 ssss:oooo        the keyboard interrupt's vector
//   TICK nn.n Hz           the rate of the BIOS tick count, timed by PIT channel 2
//   ENTRIES OK ...         the program's interrupt entries, checked for real (or what failed)
// and ends with 0 when the entries work, 1 otherwise. Run before and after ZAV.COM, the first
// three lines must agree and the rate must be the BIOS's 18.2 Hz.
//
// `PROBE WAIT` instead waits for one key through the BIOS, showing and printing nothing: a pause
// that leaves the screen as it is, so a test can take a picture of it first. `PROBE FONT` writes
// the VGA's 8x16 character set (4096 bytes, 16 per character) to standard output, so a test can
// draw what the screen must show. `PROBE BREAK` checks the entries DOS calls: interrupt 24h must
// answer "fail" and keep every other register; then, with the timer hooked through an entry and
// a clean-up waiting at the end, it calls interrupt 23h the way DOS reports a user break, which
// must end the probe through its exit chain with 255, the timer given back first.
//
// `PROBE CLOCK` prints `CLOCK n`, the low word of the BIOS tick count (18.2 Hz), for timing what a
// batch file runs between two of them.
//
// `PROBE MARK` keys the FM chip's channel 8 on and off again at its lowest pitch, with nothing
// else written: a mark in DOSBox's raw OPL capture of the moment the next program is started
// (tools/measure/zav_start_time.py times the start from it to the program's first note).
//
// `PROBE KEYON` sets an F-number and keys every channel on, touching nothing else of the chip, as
// a program does that takes the chip as it finds it; prints KEYED, waits for one key through the
// BIOS and keys the channels off again. Whether that sounds tells whether the chip was left at
// rest.
//
// `PROBE HOG` ends but stays resident, keeping all conventional memory but kHogLeavesKb, so that
// the next program finds too little to run in.
//
// `PROBE OPLTIME` times the music player's own code on this machine with PIT channel 2,
// interrupts held off around each timing, and prints
//   PORTREAD n.nn us       one read of the OPL status port
//   OPLWRITE n.nn us       one OplWrite (index, its status reads, value, its status reads)
//   TICK t n us            for each of the first kPlayerTicks calls of TickPlayer on the carried
//                          module, what call t took (the set-up's writes are not counted)
//   MAXTICK t n us         the longest of those
// No timer interrupt reaches the player: the probe calls TickPlayer itself, as the timer
// interrupt would, and silences the chip at the end. The run takes some seconds; the BIOS tick is only delayed.
//
// `PROBE COSTS` times, the same way, what the simulated PC charges for: one line `name n.nn us`
// each, the mean of a call of CALL (an empty call: the loop's own cost, in every other figure),
// STATUSREAD (the VGA's input status), STATUSPOLL16 (sixteen of them, each tested, as the
// viewer polls; a retrace ends it early, as it ends the viewer's wait), OPLWRITE, PORTREAD (the OPL status), PORTWRITE (the OPL index),
// ENTRY (a software interrupt through one of the program's entries to a handler that returns
// at once), PASSON (the same, passed on to a bare interrupt return), BIOSTIMER and BIOSKEYBOARD
// (the BIOS's own handlers of interrupts 08h and 09h, called as the hardware would), DOSVECTOR
// (DOS 35h), DOSSETVECTOR (DOS 25h), DOSREAD (DOS 3Fh, 32 bytes of PROBE.COM) and BIOSTYPEMATIC
// (interrupt 16h, AX = 0305h, the BIOS's default rate). What the BIOS handlers change (the tick
// count, the key buffer) is put back after each batch.
#include "assets/embedded_module.h"
#include "machine/dos_services.h"
#include "machine/machine.h"
#include "machine/pc_hardware.h"
#include "player/internals.h"

namespace {

const uint16_t kBeepDivisor = 1320;
const uint16_t kTicksTimed = 18;
const uint16_t kTicksLooped = 9;
const uint16_t kHogLeavesKb = 40;   // room to load ZAV.COM, but not the 64 KB it runs in

char line[96];
uint8_t lineLength;

// A line longer than the buffer is cut, never written past it.
void PutChar(char c) {
    if (lineLength < sizeof line - 1) line[lineLength++] = c;
}

void Put(const char* text) {
    while (*text != 0) PutChar(*text++);
}

void PutHex(uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) {
        PutChar("0123456789ABCDEF"[(value >> shift) & 0x0F]);
    }
}

void PutDecimal(uint32_t value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) PutChar(digits[--count]);
}

void EndLine() {
    line[lineLength] = 0;
    WriteLine(line);
    lineLength = 0;
}

void PrintVector(const char* name, uint8_t number) {
    if (number == kTimerVector) DisableInterrupts();
    FarPointer vector = GetInterruptVector(number);
    if (number == kTimerVector) EnableInterrupts();
    Put(name);
    PutHex(vector.segment);
    Put(":");
    PutHex(vector.offset);
    EndLine();
}

uint16_t TickCount() { return FarReadWord(kBiosDataSegment, kBiosTickCountOffset); }

uint16_t Channel2Count() {
    PortWrite(kPitCommandPort, kPitChannel2Latch);
    uint8_t low = PortRead(kPitChannel2Port);
    uint8_t high = PortRead(kPitChannel2Port);
    return static_cast<uint16_t>(high << 8 | low);
}

// Channel 2 as a free-running clock of PIT input clocks, counting down from 65536 and wrapping
// every 55 ms; gives port 61h as found, for StopClock.
uint8_t StartClock() {
    uint8_t speaker = PortRead(kKeyboardControlPort);
    // Gate on, speaker off: the count runs and nothing is heard.
    PortWrite(kKeyboardControlPort,
              static_cast<uint8_t>((speaker & ~(kTimer2Gate | kSpeakerData)) | kTimer2Gate));
    PortWrite(kPitCommandPort, kPitChannel2RateGenerator);
    PortWrite(kPitChannel2Port, 0);
    PortWrite(kPitChannel2Port, 0);
    return speaker;
}

// Port 61h as found, and channel 2 as the BIOS sets it at start: a square wave of divisor 1320,
// heard only once a program opens the gate and the speaker (DOSBox's; a read-back of channel 2
// gives the mode, never the divisor, and the highest count seen with the gate open was 1316).
void StopClock(uint8_t speaker) {
    PortWrite(kKeyboardControlPort, speaker);
    PortWrite(kPitCommandPort, kPitChannel2SquareWave);
    PortWrite(kPitChannel2Port, static_cast<uint8_t>(kBeepDivisor));
    PortWrite(kPitChannel2Port, static_cast<uint8_t>(kBeepDivisor >> 8));
}

// The BIOS tick rate in tenths of a hertz: PIT input clocks, counted on channel 2 (free of
// whatever divisor channel 0 has), over kTicksTimed ticks from one tick edge to another.
uint32_t MeasureTickRateTenths() {
    uint8_t speaker = StartClock();  // a wrap every 55 ms, polled far more often

    uint16_t start = TickCount();
    while (TickCount() == start) {
    }
    start = TickCount();
    uint32_t clocks = 0;
    uint16_t previous = Channel2Count();
    while (static_cast<uint16_t>(TickCount() - start) < kTicksTimed) {
        uint16_t now = Channel2Count();
        clocks += static_cast<uint16_t>(previous - now);  // counts down, wrapping
        previous = now;
    }
    StopClock(speaker);
    if (clocks == 0) return 0;
    return (static_cast<uint32_t>(kTicksTimed) * kPitInputHz * 10 + clocks / 2) / clocks;
}

// ---- The music player's cost -------------------------------------------------------------------
const uint16_t kTimedBatches = 10;
const uint16_t kCallsPerBatch = 100;    // 100 OPL writes stay well inside channel 2's 55 ms
const uint16_t kPlayerTicks = 2100;     // 42 s of the carried tune: its loop comes round once
const uint8_t kHarmlessRegister = kOplLevelGroup;      // channel 0's modulator level...
const uint8_t kFullAttenuation = kOplAttenuationBits;  // ...at its quietest

uint16_t tickClocks[kPlayerTicks];

// PIT input clocks since `start` (an earlier Channel2Count), for spans under 55 ms.
uint16_t ClocksSince(uint16_t start) { return static_cast<uint16_t>(start - Channel2Count()); }

// Hundredths of a microsecond from PIT input clocks (1.193182 MHz), for up to 500 000 clocks.
uint32_t ClocksToHundredthsOfUs(uint32_t clocks) { return clocks * 8381 / 100; }

void PutHundredths(uint32_t hundredths) {
    PutDecimal(hundredths / 100);
    Put(".");
    if (hundredths % 100 < 10) Put("0");
    PutDecimal(hundredths % 100);
}

// The mean time of one call of `step` over kTimedBatches batches of kCallsPerBatch calls, each
// batch with interrupts held off so that no handler's time counts.
uint32_t TimeCalls(void (*step)()) {
    uint32_t clocks = 0;
    for (uint16_t batch = 0; batch < kTimedBatches; ++batch) {
        DisableInterrupts();
        uint16_t start = Channel2Count();
        for (uint16_t i = 0; i < kCallsPerBatch; ++i) step();
        clocks += ClocksSince(start);
        EnableInterrupts();
    }
    return ClocksToHundredthsOfUs(clocks) / (kTimedBatches * kCallsPerBatch);
}

void ReadOplStatus() { PortRead(OplPort); }
void WriteHarmlessRegister() { OplWrite(kHarmlessRegister, kFullAttenuation); }

void PrintCallTime(const char* name, void (*step)()) {
    Put(name);
    PutHundredths(TimeCalls(step));
    Put(" us");
    EndLine();
}

void TimeOplAndTicks() {
    uint8_t speaker = StartClock();
    PrintCallTime("PORTREAD ", ReadOplStatus);
    PrintCallTime("OPLWRITE ", WriteHarmlessRegister);

    // Set up as the program does, but with IRQ 0 masked while the timer is hooked, and the timer
    // given back before it is unmasked: no timer interrupt reaches the player, which the probe
    // ticks itself. The BIOS tick is only delayed.
    uint8_t mask = PortRead(kPicMaskPort);
    PortWrite(kPicMaskPort, static_cast<uint8_t>(mask | 1 << kTimerIrq));
    InstallTimer();
    uint8_t result = SetupModule(embeddedModule);
    RemoveTimer();
    PortWrite(kPicMaskPort, mask);
    if (result != kSetupPlaying) {
        Put("SETUP refused: ");
        PutDecimal(result);
        EndLine();
        StopClock(speaker);
        EndProgram(1);
    }
    // As in the timer interrupt: each tick runs whole with interrupts held off.
    for (uint16_t tick = 0; tick < kPlayerTicks; ++tick) {
        DisableInterrupts();
        uint16_t start = Channel2Count();
        TickPlayer();
        tickClocks[tick] = ClocksSince(start);
        EnableInterrupts();
    }
    StopMusic();
    StopClock(speaker);

    uint16_t longest = 0;
    for (uint16_t tick = 0; tick < kPlayerTicks; ++tick) {
        if (tickClocks[tick] > tickClocks[longest]) longest = tick;
        Put("TICK ");
        PutDecimal(tick + 1u);
        Put(" ");
        PutDecimal(ClocksToHundredthsOfUs(tickClocks[tick]) / 100);
        Put(" us");
        EndLine();
    }
    Put("MAXTICK ");
    PutDecimal(longest + 1u);
    Put(" ");
    PutDecimal(ClocksToHundredthsOfUs(tickClocks[longest]) / 100);
    Put(" us");
    EndLine();
}

// ---- The mark of a start in the OPL capture ---------------------------------------------------
const uint8_t kMarkChannel = 8;
const uint8_t kMarkKeyOn = kOplKeyOn | 0x01;  // F-number 100h at block 0: about 12 Hz

void WriteMark() {
    OplWrite(OplKeyBlock(kMarkChannel), kMarkKeyOn);
    OplWrite(OplKeyBlock(kMarkChannel), kMarkKeyOn & ~kOplKeyOn);
}

// ---- The interrupt entries under test ----------------------------------------------------------
FarPointer savedTimer;
volatile uint16_t timerCalls;      // through the pass-on path
volatile uint16_t userTickCalls;   // through the return path, from inside the BIOS handler

FarPointer CountTimer() {
    ++timerCalls;
    return PassOnInterrupt(savedTimer);
}

FarPointer CountUserTick() {
    ++userTickCalls;
    return kReturnFromInterrupt;
}

uint8_t loopStack[1024];

extern "C" __attribute__((regparm(2))) uint32_t ProbeRegisterLoop(uint16_t stackSegment,
                                                                   uint16_t endTick);
extern "C" __attribute__((regparm(1), noreturn)) void ProbeRaiseBreak(uint16_t foreignSegment);
extern "C" uint32_t ProbeCriticalError();

uint16_t CodeSegment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// A stack in another segment, inside the probe's own memory.
uint16_t LoopSegment() {
    return static_cast<uint16_t>(CodeSegment() +
                                 ((reinterpret_cast<uint32_t>(loopStack) + 15) >> 4));
}

bool CheckEntries() {
    FarPointer savedUserTick = GetInterruptVector(kUserTickVector);
    SetInterruptVector(kUserTickVector, InterruptEntry(CountUserTick));
    DisableInterrupts();
    savedTimer = GetInterruptVector(kTimerVector);
    SetInterruptVector(kTimerVector, InterruptEntry(CountTimer));
    uint16_t firstTick = TickCount();
    EnableInterrupts();

    // A stack in another segment: SS differs from DS, as when an interrupt comes inside DOS.
    uint32_t failedCheck =
        ProbeRegisterLoop(LoopSegment(), static_cast<uint16_t>(firstTick + kTicksLooped));

    DisableInterrupts();
    SetInterruptVector(kTimerVector, savedTimer);
    uint16_t ticks = static_cast<uint16_t>(TickCount() - firstTick);
    uint16_t timerCount = timerCalls;
    EnableInterrupts();
    SetInterruptVector(kUserTickVector, savedUserTick);

    bool ok = failedCheck == 0 && ticks >= kTicksLooped && timerCount == ticks &&
              userTickCalls >= timerCount;
    Put(ok ? "ENTRIES OK" : "ENTRIES FAILED");
    Put(" check=");
    PutDecimal(failedCheck);
    Put(" ticks=");
    PutDecimal(ticks);
    Put(" timer=");
    PutDecimal(timerCount);
    Put(" usertick=");
    PutDecimal(userTickCalls);
    EndLine();
    return ok;
}

ExitHandler exitHandlerBeforeBreak;

// Joined to the exit chain while the break check has the timer hooked: gives the timer back.
void GiveTimerBackAfterBreak() {
    currentExitHandler = exitHandlerBeforeBreak;
    DisableInterrupts();
    SetInterruptVector(kTimerVector, savedTimer);
    EnableInterrupts();
    Put("BREAK ended the probe through its exit chain, timer given back after ");
    PutDecimal(timerCalls);
    Put(" interrupts");
    EndLine();
}

void CheckBreakEntries() {
    uint32_t answer = ProbeCriticalError();
    Put(answer == 3 ? "CRITICAL fail, registers kept" : "CRITICAL WRONG answer=");
    if (answer != 3) PutDecimal(answer);
    EndLine();

    DisableInterrupts();
    savedTimer = GetInterruptVector(kTimerVector);
    SetInterruptVector(kTimerVector, InterruptEntry(CountTimer));
    exitHandlerBeforeBreak = currentExitHandler;
    currentExitHandler = GiveTimerBackAfterBreak;
    EnableInterrupts();
    uint16_t start = TickCount();
    while (static_cast<uint16_t>(TickCount() - start) < 2) {
    }
    ProbeRaiseBreak(LoopSegment());
}

// ---- What the simulated PC charges for ---------------------------------------------------------
const uint8_t kSpareVector = 0x65;      // a user vector, borrowed for the entry's timing
const uint16_t kCostCalls = 20;         // a batch of the slowest (DOS) stays well inside 55 ms

extern "C" void ProbeInterruptReturn();  // a bare IRET (register_loop.S)

uint16_t probeFile;
uint8_t readBuffer[32];   // 10 batches of 20 reads stay inside PROBE.COM

FarPointer ReturnAtOnce() { return kReturnFromInterrupt; }
FarPointer PassOnToReturn() {
    return PassOnInterrupt(FarPointer{
        static_cast<uint16_t>(reinterpret_cast<uint32_t>(ProbeInterruptReturn)), CodeSegment()});
}

void EmptyCall() {}
void ReadStatus() { PortRead(kInputStatusPort); }
// As the viewer waits for the retrace: sixteen reads, each tested.
void PollStatus16() {
    for (uint8_t i = 0; i < 16; ++i) {
        if (PortRead(kInputStatusPort) & kStatusVerticalRetrace) return;
    }
}
void WriteOplIndex() { PortWrite(OplPort, kHarmlessRegister); }
void SoftwareInterrupt() { asm volatile("int $0x65" : : : "memory"); }
void BiosTimer() { asm volatile("int $0x08" : : : "memory"); }
void BiosKeyboard() { asm volatile("int $0x09" : : : "memory"); }
void DosGetVector() { GetInterruptVector(kSpareVector); }
FarPointer spareEntry;
void DosSetVector() { SetInterruptVector(kSpareVector, spareEntry); }
void DosReadChunk() {
    uint16_t got;
    DosRead(probeFile, readBuffer, sizeof readBuffer, &got);
}
void BiosTypematic() { BiosSetTypematic(1, 0x0B); }  // the BIOS's own 500 ms and 10.9 a second

struct BiosDataWords {
    uint16_t words[6];
};
const uint16_t kKeptBiosOffsets[6] = {kBiosKeyHeadOffset,       kBiosKeyTailOffset,
                                      kBiosTickCountOffset,     kBiosTickCountOffset + 2,
                                      kBiosTickCountOffset + 4, 0x0017};  // midnight, shift flags

// The mean of kCostCalls calls of `step`, in batches with interrupts held off (as a hardware
// handler runs), the BIOS data that the BIOS's handlers change put back after each batch.
void PrintCost(const char* name, void (*step)()) {
    uint32_t clocks = 0;
    for (uint16_t batch = 0; batch < kTimedBatches; ++batch) {
        BiosDataWords kept;
        for (int i = 0; i < 6; ++i) kept.words[i] = FarReadWord(kBiosDataSegment, kKeptBiosOffsets[i]);
        DisableInterrupts();
        uint16_t start = Channel2Count();
        for (uint16_t i = 0; i < kCostCalls; ++i) step();
        clocks += ClocksSince(start);
        for (int i = 0; i < 6; ++i) FarWriteWord(kBiosDataSegment, kKeptBiosOffsets[i], kept.words[i]);
        EnableInterrupts();
    }
    Put(name);
    PutHundredths(ClocksToHundredthsOfUs(clocks) / (kTimedBatches * kCostCalls));
    Put(" us");
    EndLine();
}

void TimeMachineCosts() {
    FarPointer savedSpare = GetInterruptVector(kSpareVector);
    uint8_t speaker = StartClock();
    PrintCost("CALL ", EmptyCall);
    PrintCost("STATUSREAD ", ReadStatus);
    PrintCost("STATUSPOLL16 ", PollStatus16);
    PrintCost("OPLWRITE ", WriteHarmlessRegister);
    PrintCost("PORTREAD ", ReadOplStatus);
    PrintCost("PORTWRITE ", WriteOplIndex);
    SetInterruptVector(kSpareVector, InterruptEntry(ReturnAtOnce));
    PrintCost("ENTRY ", SoftwareInterrupt);
    spareEntry = InterruptEntry(PassOnToReturn);
    SetInterruptVector(kSpareVector, spareEntry);
    PrintCost("PASSON ", SoftwareInterrupt);
    PrintCost("BIOSTIMER ", BiosTimer);
    PrintCost("BIOSKEYBOARD ", BiosKeyboard);
    PrintCost("DOSVECTOR ", DosGetVector);
    PrintCost("DOSSETVECTOR ", DosSetVector);
    if (DosOpenForReading("PROBE.COM", &probeFile) == 0) {
        PrintCost("DOSREAD ", DosReadChunk);
        DosClose(probeFile);
    }
    PrintCost("BIOSTYPEMATIC ", BiosTypematic);
    SetInterruptVector(kSpareVector, savedSpare);
    StopClock(speaker);
}

void KeyEveryChannel(uint8_t keyOn) {
    for (uint8_t channel = 0; channel < kChannelCount; ++channel) {
        WriteChip(OplFrequencyLow(channel), 0x44);
        WriteChip(OplKeyBlock(channel), static_cast<uint8_t>(keyOn | 0x12));  // block 4, F-number 244h
    }
}

// Whether the command tail's first word is `word` (in capitals), in any case.
bool CommandTailStartsWith(const char* word) {
    uint16_t psp = CodeSegment();
    uint8_t length = FarReadByte(psp, 0x80);
    uint8_t i = 0;
    while (i < length && i < 126 && FarReadByte(psp, static_cast<uint16_t>(0x81 + i)) == ' ') ++i;
    for (; *word != 0; ++word, ++i) {
        if (i >= length || i >= 126) return false;
        char c = static_cast<char>(FarReadByte(psp, static_cast<uint16_t>(0x81 + i)));
        if ((c & ~0x20) != *word) return false;
    }
    return true;
}

// The command tail in the PSP: a length byte at 80h, then the characters.
bool CommandTailHas(char wanted) {
    uint16_t psp = CodeSegment();
    uint8_t length = FarReadByte(psp, 0x80);
    for (uint8_t i = 0; i < length && i < 126; ++i) {
        char c = static_cast<char>(FarReadByte(psp, static_cast<uint16_t>(0x81 + i)));
        if ((c & ~0x20) == wanted) return true;
    }
    return false;
}

void WaitForKey() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
}

// Interrupt 10h, AX = 1130h, BH = 06h: the address of the 8x16 font. ES and BP come back changed.
void WriteFont() {
    uint16_t segment = 0x1130;
    uint16_t offset = 0x0600;
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%bp\n\t"
        "int $0x10\n\t"
        "movw %%es, %%ax\n\t"
        "movw %%bp, %%bx\n\t"
        "popw %%bp\n\t"
        "popw %%es"
        : "+a"(segment), "+b"(offset)
        :
        : "ecx", "edx", "cc", "memory");
    static uint8_t chunk[256];
    for (uint16_t done = 0; done < 4096; done = static_cast<uint16_t>(done + sizeof chunk)) {
        for (uint16_t i = 0; i < sizeof chunk; ++i) {
            chunk[i] = FarReadByte(segment, static_cast<uint16_t>(offset + done + i));
        }
        DosWrite(kStandardOutput, chunk, sizeof chunk);
    }
}

// Interrupt 21h, AH = 31h: ends the probe but keeps its memory block, cut so that kHogLeavesKb
// stay free after it. Nothing of the probe is hooked; DOS puts back interrupts 23h and 24h.
[[noreturn]] void StayResidentLeavingLittleMemory() {
    uint16_t psp = CodeSegment();
    uint16_t top = FarReadWord(psp, 0x02);   // the first segment beyond the block
    uint16_t keep = static_cast<uint16_t>(top - psp - kHogLeavesKb * 64);
    uint16_t ax = 0x3100;
    asm volatile("int $0x21" : "+a"(ax) : "d"(keep) : "cc", "memory");
    for (;;) {
    }
}

}  // namespace

void ZavMain() {
    if (CommandTailStartsWith("HOG")) StayResidentLeavingLittleMemory();
    if (CommandTailStartsWith("CLOCK")) {
        Put("CLOCK ");
        PutDecimal(TickCount());
        EndLine();
        EndProgram(0);
    }
    if (CommandTailStartsWith("COSTS")) {
        TimeMachineCosts();
        EndProgram(0);
    }
    if (CommandTailStartsWith("MARK")) {
        WriteMark();
        EndProgram(0);
    }
    if (CommandTailStartsWith("KEYON")) {
        KeyEveryChannel(kOplKeyOn);
        Put("KEYED");
        EndLine();
        WaitForKey();
        KeyEveryChannel(0);
        EndProgram(0);
    }
    if (CommandTailStartsWith("OPLTIME")) {
        TimeOplAndTicks();
        EndProgram(0);
    }
    if (CommandTailHas('F')) {
        WriteFont();
        EndProgram(0);
    }
    if (CommandTailHas('B')) CheckBreakEntries();
    if (CommandTailHas('W')) {
        WaitForKey();
        EndProgram(0);
    }
    PrintVector("INT08 ", kTimerVector);
    PrintVector("INT09 ", kKeyboardVector);
    uint32_t tenths = MeasureTickRateTenths();
    Put("TICK ");
    PutDecimal(tenths / 10);
    Put(".");
    PutDecimal(tenths % 10);
    Put(" Hz");
    EndLine();
    EndProgram(CheckEntries() ? 0 : 1);
}
