// The machine interface on a real PC: a 386 in real mode under DOS, the program a .COM file in one
// segment (CS = DS = ES = SS). The compiled code keeps its own assumptions about DS, ES and SS;
// far memory is reached through FS only, which nothing else uses.
//
// Inline assembly: every register that an instruction, BIOS or DOS call changes is declared.
// A register gcc believes intact after a call is reused at once.
#include "machine/machine.h"
#include "machine/pc_hardware.h"

namespace {

const uint8_t kUserBreakExitCode = 255;

// The entries in start.S, one per slot, and the handler each one runs: one slot for each of the
// program's two handlers.
const int kEntrySlots = 2;
InterruptHandler slotHandlers[kEntrySlots];

extern "C" void ZavInterruptEntry0();
extern "C" void ZavInterruptEntry1();

void (*const kEntries[kEntrySlots])() = {ZavInterruptEntry0, ZavInterruptEntry1};

uint16_t CodeSegment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

uint16_t NearOffset(const void* place) {
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(place));
}

}  // namespace

// Called by the entry stubs with the program's own segments and stack; gives the handler's
// answer as segment:offset in EAX (zero: return from the interrupt).
extern "C" __attribute__((regparm(1))) uint32_t ZavRunInterruptHandler(uint32_t slot) {
    FarPointer next = slotHandlers[slot]();
    return static_cast<uint32_t>(next.segment) << 16 | next.offset;
}

// Called from start.S when DOS reports a user break, on the program's own break stack.
extern "C" void ZavUserBreak() { EndProgram(kUserBreakExitCode); }

uint8_t PortRead(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void PortReadRepeat(uint16_t port, uint8_t count) {
    if (count == 0) return;
    uint32_t left = count;  // whole ECX: the loop counts CX or ECX, as the assembler sizes it
    asm volatile("1:\n\tinb %%dx, %%al\n\tloop 1b" : "+c"(left) : "d"(port) : "eax", "memory");
}

void PortWrite(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

void DisableInterrupts() { asm volatile("cli" : : : "memory"); }

void EnableInterrupts() { asm volatile("sti" : : : "memory"); }

uint8_t FarReadByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

uint16_t FarReadWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

void FarWriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
                 : "memory");
}

uint16_t FindByte(const uint8_t* bytes, uint16_t length, uint8_t value) {
    // Whole EDI and ECX: the search counts with DI and CX or EDI and ECX, as the assembler sizes it.
    uint32_t place = NearOffset(bytes);
    uint32_t left = length;
    bool found;
    asm("repne scasb" : "+D"(place), "+c"(left), "=@ccz"(found) : "a"(value) : "memory");
    return found ? static_cast<uint16_t>(length - left - 1) : length;
}

uint8_t ExchangeByte(volatile uint8_t* place, uint8_t value) {
    asm volatile("xchgb %0, %1" : "+q"(value), "+m"(*place) : : "memory");
    return value;
}

FarPointer GetInterruptVector(uint8_t number) {
    FarPointer vector;
    if (number == kTimerVector) {  // the caller has interrupts disabled
        uint16_t place = static_cast<uint16_t>(number * 4);
        vector.offset = FarReadWord(kVectorTableSegment, place);
        vector.segment = FarReadWord(kVectorTableSegment, static_cast<uint16_t>(place + 2));
        return vector;
    }
    uint16_t ax = static_cast<uint16_t>(0x3500 | number);
    uint16_t offset;
    uint16_t segment;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %w2\n\t"
        "popw %%es"
        : "+a"(ax), "=b"(offset), "=r"(segment)
        :
        : "cc", "memory");
    vector.offset = offset;
    vector.segment = segment;
    return vector;
}

void SetInterruptVector(uint8_t number, FarPointer handler) {
    if (number == kTimerVector) {  // the caller has interrupts disabled
        uint16_t place = static_cast<uint16_t>(number * 4);
        FarWriteWord(kVectorTableSegment, place, handler.offset);
        FarWriteWord(kVectorTableSegment, static_cast<uint16_t>(place + 2), handler.segment);
        return;
    }
    uint16_t ax = static_cast<uint16_t>(0x2500 | number);
    // DS:DX is the new vector; DS comes back before anything of ours is addressed through it.
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w2, %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax)
        : "d"(handler.offset), "c"(handler.segment)
        : "cc", "memory");
}

FarPointer InterruptEntry(InterruptHandler handler) {
    int slot = 0;
    while (slot < kEntrySlots && slotHandlers[slot] != 0 && slotHandlers[slot] != handler) ++slot;
    // The program has two handlers, so this never runs out; if it did, the program ends as a
    // break would, through the exit chain, so that whatever is hooked already is given back.
    if (slot == kEntrySlots) EndProgram(kUserBreakExitCode);
    slotHandlers[slot] = handler;
    FarPointer entry = {NearOffset(reinterpret_cast<const void*>(kEntries[slot])), CodeSegment()};
    return entry;
}

void BiosSetTypematic(uint8_t delayCode, uint8_t rateCode) {
    uint16_t ax = 0x0305;
    uint16_t bx = static_cast<uint16_t>(delayCode << 8 | rateCode);
    asm volatile("int $0x16" : "+a"(ax), "+b"(bx) : : "cc", "memory");
}
