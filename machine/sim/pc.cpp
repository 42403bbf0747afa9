// The simulated PC's processor side: clock, memory, the port table, the interrupt flag and the
// delivery of hardware interrupts to the handlers in the vector table.
#include "machine/sim/pc.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "machine/machine.h"

// Points at the shared mapping made by StartSimulatedPc; every device reaches its state through
// it.
SimulatedPc* pc;
SimOptions simOptions;

namespace {

// Segment × 16 + offset, wrapped to 20 bits as on an 8086; for example, FFFF:0010 becomes
// 0x100000, which wraps to 0.
uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & 0xFFFFF;
}

// The devices by port. A port with no read function floats high (reads 0xFF); a write to a port
// with no write function is lost, as on an undecoded port.
struct PortHandler {
    uint16_t port;
    uint8_t (*read)(uint16_t port);
    void (*write)(uint16_t port, uint8_t value);
};

const PortHandler kPortTable[] = {
    {kPicCommandPort, PicPortRead, PicPortWrite},
    {kPicMaskPort, PicPortRead, PicPortWrite},
    {kPitChannel0Port, PitPortRead, PitPortWrite},
    {kPitCommandPort, nullptr, PitPortWrite},
    {kKeyboardDataPort, KeyboardPortRead, nullptr},
    {kKeyboardControlPort, KeyboardPortRead, KeyboardPortWrite},
    {kCrtcIndexPort, VgaPortRead, VgaPortWrite},
    {kCrtcDataPort, VgaPortRead, VgaPortWrite},
    {kInputStatusPort, VgaPortRead, nullptr},  // written: feature control, which nothing here keeps
    {OplPort, Opl2PortRead, Opl2PortWrite},
    {kOplDataPort, nullptr, Opl2PortWrite},
};

// Linear search; a port not in the table gives nullptr.
const PortHandler* DeviceAt(uint16_t port) {
    for (const PortHandler& handler : kPortTable) {
        if (handler.port == port) return &handler;
    }
    return nullptr;
}

// Runs whatever the vector holds, following PassOnInterrupt from one handler to the next.
void RunHandlerAt(FarPointer handler) {
    // Each pass either ends in a BIOS handler, runs a program handler and stops, or follows the
    // far pointer that handler passes on.
    for (;;) {
        if (handler == kBiosTimerHandler) {
            BiosTimerInterrupt();
            return;
        }
        if (handler == kBiosKeyboardHandler) {
            BiosKeyboardInterrupt();
            return;
        }
        // Program entries sit at kProgramSegment:(n + 1) × 16, as InterruptEntry gives them out;
        // for example, offset 0x0020 gives entry 1, and offset 0 gives −1, which is rejected.
        int entry = (handler.offset >> 4) - 1;
        if (handler.segment != kProgramSegment || (handler.offset & 0xF) != 0 || entry < 0 ||
            entry >= pc->programHandlerCount) {
            char what[96];
            std::snprintf(what, sizeof what, "interrupt went to %04X:%04X, where no handler is",
                          handler.segment, handler.offset);
            SimulationFailure(what);
        }
        // Charged for every program handler reached, chained ones included.
        AdvanceTime(simOptions.costs.interruptEntryNs);
        FarPointer next = pc->programHandlers[entry]();
        if (next == kReturnFromInterrupt) return;
        handler = next;
    }
}

void RunInterrupt(uint8_t vector) {
    // The handler runs with the flag clear and inHandler set, so an EnableInterrupts inside it
    // ends the run.
    bool flagBefore = pc->interruptsEnabled;
    pc->interruptsEnabled = false;
    pc->inHandler = true;
    RunHandlerAt(GetInterruptVectorDirect(vector));
    pc->inHandler = false;
    pc->interruptsEnabled = flagBefore;  // the interrupt return restores the flags
}

// Writes 204 rows of 160 bytes (character, attribute) from kTextSegment: rows 0-3 hold the prompt,
// rows 4-24 are blank, and rows from 25 hold the pattern.
void FillDosScreen() {
    // The first page shows a DOS prompt in light grey; the pages after it hold what an earlier
    // program may have left, here a pattern that no viewer row looks like.
    const char* lines[] = {"", "C:\\>cd ZAV", "", "C:\\ZAV>zav"};
    for (uint16_t row = 0; row < 204; ++row) {
        for (uint16_t column = 0; column < 80; ++column) {
            uint16_t offset = static_cast<uint16_t>(row * 160 + column * 2);
            uint8_t character = ' ';
            uint8_t attribute = 0x07;
            if (row < 4) {
                const char* text = lines[row];
                if (column < std::strlen(text)) character = static_cast<uint8_t>(text[column]);
            } else if (row >= 25) {
                // For example, row 25, column 0 gives 'A' + 25 = 'Z'.
                character = static_cast<uint8_t>('A' + (row + column) % 26);
                attribute = 0x5A;
            }
            pc->memory[Linear(kTextSegment, offset)] = character;
            pc->memory[Linear(kTextSegment, offset + 1)] = attribute;
        }
    }
}

}  // namespace

FarPointer GetInterruptVectorDirect(uint8_t number) {
    FarPointer vector;
    // Vector n sits at 4n: the offset word first, then the segment word.
    vector.offset = FarReadWord(kVectorTableSegment, static_cast<uint16_t>(number * 4));
    vector.segment = FarReadWord(kVectorTableSegment, static_cast<uint16_t>(number * 4 + 2));
    return vector;
}

void SetInterruptVectorDirect(uint8_t number, FarPointer handler) {
    FarWriteWord(kVectorTableSegment, static_cast<uint16_t>(number * 4), handler.offset);
    FarWriteWord(kVectorTableSegment, static_cast<uint16_t>(number * 4 + 2), handler.segment);
}

void StartSimulatedPc(const SimOptions& options) {
    // The old machine's mapping goes, and with it all it recorded. MAP_SHARED lets the parent read
    // what a child process writes.
    if (pc != nullptr) munmap(pc, sizeof(SimulatedPc));
    void* place = mmap(nullptr, sizeof(SimulatedPc), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (place == MAP_FAILED) throw std::bad_alloc();
    pc = static_cast<SimulatedPc*>(place);  // zero-filled by the kernel
    // Must precede the resets: KeyboardReset sorts simOptions.keys in place.
    simOptions = options;
    // For example, the default 120 s gives a limit of 1.2e11 ns.
    pc->timeLimitNs = static_cast<uint64_t>(options.maxSeconds * kNsPerSecond);
    pc->interruptsEnabled = true;
    // Set explicitly because zero fill would otherwise read as descriptor 0.
    pc->hostFile = -1;
    FillDosScreen();
    PitReset();
    BiosReset();
    KeyboardReset();
    VgaReset();
    Opl2Reset();
}

void SimulationFailure(const char* what) {
    // Only the first failure's text is kept; every call still throws.
    if (pc != nullptr && pc->failure[0] == 0) {
        std::snprintf(pc->failure, sizeof pc->failure, "%s", what);
    }
    throw std::runtime_error(std::string("simulated PC: ") + what);
}

void AdvanceTime(uint64_t ns) {
    pc->timeNs += ns;
    // The limit is checked before the devices catch up, so the step that passes the limit is never
    // seen by them.
    if (pc->timeNs > pc->timeLimitNs) {
        pc->ended = true;
        pc->exitCode = 124;
        throw ProgramExit{124};
    }
    // Each device catches up to the new time and may raise IRQs; they run only in
    // DeliverPendingInterrupts.
    PitAdvance();
    KeyboardAdvance();
    VgaAdvance();
}

void DeliverPendingInterrupts() {
    // Serves lines one after another until the controller offers none or a handler leaves the flag
    // clear; each line is acknowledged before its handler runs.
    while (pc->interruptsEnabled) {
        int line = PicNextIrq();
        if (line < 0) return;
        PicAcknowledge(line);
        RunInterrupt(static_cast<uint8_t>(kFirstIrqVector + line));
    }
}

std::vector<uint8_t> PortWritesTo(uint16_t port) {
    std::vector<uint8_t> values;
    // Only the first kMaxPortWrites writes are in the log.
    for (uint32_t i = 0; i < pc->portWriteCount; ++i) {
        if (pc->portWrites[i].port == port) values.push_back(pc->portWrites[i].value);
    }
    return values;
}

// ---- The machine interface -------------------------------------------------------------------

uint8_t PortRead(uint16_t port) {
    const PcCosts& costs = simOptions.costs;
    // Time is charged before the device answers, so, for example, a keyboard byte that becomes
    // ready during the access is already visible.
    AdvanceTime(port == kInputStatusPort ? costs.statusReadNs : costs.portAccessNs);
    const PortHandler* device = DeviceAt(port);
    // An unlisted or write-only port reads 0xFF.
    uint8_t value = device != nullptr && device->read != nullptr ? device->read(port) : 0xFF;
    DeliverPendingInterrupts();
    return value;
}

void PortReadRepeat(uint16_t port, uint8_t count) {
    // A count of 0 reads nothing; each read costs time and may deliver interrupts.
    for (uint8_t i = 0; i < count; ++i) PortRead(port);
}

void PortWrite(uint16_t port, uint8_t value) {
    AdvanceTime(simOptions.costs.portAccessNs);
    // Once the log is full, writes still reach their device but go unrecorded.
    if (pc->portWriteCount < kMaxPortWrites) {
        pc->portWrites[pc->portWriteCount++] = PortWriteRecord{pc->timeNs, port, value};
    }
    const PortHandler* device = DeviceAt(port);
    if (device != nullptr && device->write != nullptr) device->write(port, value);
    DeliverPendingInterrupts();
}

void DisableInterrupts() { pc->interruptsEnabled = false; }

void EnableInterrupts() {
    if (pc->inHandler) SimulationFailure("a hardware interrupt handler enabled interrupts");
    pc->interruptsEnabled = true;
    // Interrupts already pending run at once, before EnableInterrupts returns.
    DeliverPendingInterrupts();
}

uint8_t FarReadByte(uint16_t segment, uint16_t offset) {
    return pc->memory[Linear(segment, offset)];
}

uint16_t FarReadWord(uint16_t segment, uint16_t offset) {
    // Little-endian, and offset + 1 wraps within the segment: offset 0xFFFF takes its high byte
    // from offset 0.
    return static_cast<uint16_t>(FarReadByte(segment, offset) |
                                 FarReadByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void FarWriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
    uint16_t next = static_cast<uint16_t>(offset + 1);
    pc->memory[Linear(segment, offset)] = static_cast<uint8_t>(value);
    pc->memory[Linear(segment, next)] = static_cast<uint8_t>(value >> 8);
}

uint16_t FindByte(const uint8_t* bytes, uint16_t length, uint8_t value) {
    // A match gives its index; no match gives `length`, so "abc" searched for 'z' gives 3.
    if (length == 0) SimulationFailure("FindByte given no byte to look at");
    const void* found = std::memchr(bytes, value, length);
    return found != nullptr ? static_cast<uint16_t>(static_cast<const uint8_t*>(found) - bytes) : length;
}

uint8_t ExchangeByte(volatile uint8_t* place, uint8_t value) {
    uint8_t old = *place;  // no interrupt is delivered between these two: no port access
    *place = value;
    return old;
}

FarPointer GetInterruptVector(uint8_t number) {
    // The timer vector is accessed directly, at no cost, but only with interrupts disabled. Other
    // vectors go through a DOS service, which costs time and counts towards the injected faults.
    if (number == kTimerVector) {
        if (pc->interruptsEnabled) {
            SimulationFailure("interrupt 08h vector read with interrupts enabled");
        }
        return GetInterruptVectorDirect(number);
    }
    BeginDosService();  // 35h
    return GetInterruptVectorDirect(number);
}

void SetInterruptVector(uint8_t number, FarPointer handler) {
    if (number == kTimerVector) {
        if (pc->interruptsEnabled) {
            SimulationFailure("interrupt 08h vector written with interrupts enabled");
        }
        SetInterruptVectorDirect(number, handler);
        return;
    }
    BeginDosService();  // 25h
    SetInterruptVectorDirect(number, handler);
    // Interrupts that fell due during the service run now, after the new vector is in place.
    DeliverPendingInterrupts();
}

FarPointer InterruptEntry(InterruptHandler handler) {
    // A handler already registered gets its old entry back, so the same function always has one
    // address. Entries take offsets 0x10, 0x20, and so on, and RunHandlerAt maps them back.
    for (int i = 0; i < pc->programHandlerCount; ++i) {
        if (pc->programHandlers[i] == handler) {
            return FarPointer{static_cast<uint16_t>((i + 1) << 4), kProgramSegment};
        }
    }
    if (pc->programHandlerCount == kMaxProgramHandlers) {
        SimulationFailure("more interrupt entries than the machine has");
    }
    int entry = pc->programHandlerCount++;
    pc->programHandlers[entry] = handler;
    return FarPointer{static_cast<uint16_t>((entry + 1) << 4), kProgramSegment};
}
