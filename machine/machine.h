// The PC as the program sees it: port I/O, interrupt control and vectors, far memory, and the
// BIOS and DOS services the program uses. Two implementations stand behind this header: the
// real machine (machine/dos, 386 real mode under DOS) and the simulated PC of the host build
// (machine/sim). Nothing above machine/ knows which one it runs on.
#pragma once

#include <stdint.h>

// A real-mode address, laid out as in the interrupt vector table: offset first, then segment.
struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

inline bool operator==(FarPointer a, FarPointer b) {
    return a.offset == b.offset && a.segment == b.segment;
}
inline bool operator!=(FarPointer a, FarPointer b) { return !(a == b); }

// ---- Ports: one 8-bit access, carried out at once and in program order ---------------------
uint8_t PortRead(uint16_t port);
void PortWrite(uint16_t port, uint8_t value);
// Reads `port` `count` times and drops the values: a delay of that many bus cycles, in a loop
// tight enough that the bus, not the processor, sets its length.
void PortReadRepeat(uint16_t port, uint8_t count);

// ---- Interrupt flag: no hardware interrupt handler runs between these two ------------------
void DisableInterrupts();
void EnableInterrupts();

// ---- Far memory (vector table, text video memory) --------------------------------------------
uint8_t FarReadByte(uint16_t segment, uint16_t offset);
uint16_t FarReadWord(uint16_t segment, uint16_t offset);
void FarWriteWord(uint16_t segment, uint16_t offset, uint16_t value);

// The place of the first `value` among the `length` bytes at `bytes` (at least 1), or `length`
// when there is none: one string instruction on the real machine, so that a long stretch is
// passed over fast.
uint16_t FindByte(const uint8_t* bytes, uint16_t length, uint8_t value);

// Stores `value` into `place` and gives back what was there, in one indivisible step with
// respect to interrupts (an exchange instruction on the real machine).
uint8_t ExchangeByte(volatile uint8_t* place, uint8_t value);

// ---- Interrupt vectors -------------------------------------------------------------------------
// Interrupt 08h is read and written directly in the vector table; callers hold interrupts
// disabled around it. Every other vector goes through DOS services 35h and 25h.
FarPointer GetInterruptVector(uint8_t number);
void SetInterruptVector(uint8_t number, FarPointer handler);

// ---- Hardware interrupt handlers -------------------------------------------------------------
// A handler of the program is a plain procedure. The machine's entry for it keeps every register
// of the interrupted code, gives the handler the program's own data and stack, and runs it with
// interrupts disabled. The handler's result says how the interrupt ends:
//   kReturnFromInterrupt  the handler has done all, end of interrupt included: return to the
//                         interrupted code;
//   PassOnInterrupt(h)    continue in handler h with every register and the interrupt's return
//                         frame as on entry, exactly as if the hardware had called h.
typedef FarPointer (*InterruptHandler)();

const FarPointer kReturnFromInterrupt = {0, 0};
inline FarPointer PassOnInterrupt(FarPointer handler) { return handler; }

// The address to put into the vector table so that the interrupt runs `handler`. The program
// has two handlers (timer and keyboard); each may be given an entry once.
FarPointer InterruptEntry(InterruptHandler handler);

// ---- Timer: channel 0 of the programmable interval timer -------------------------------------
// Sets channel 0 to a square wave (mode 3) at the input clock divided by `divisor` (0 counts as
// 65536, the BIOS's rate): command 0x36 to port 0x43, then the divisor's low and high byte to
// port 0x40. Callers hold interrupts off.
void SetTimerDivisor(uint16_t divisor);
// A running count of the timer's input clocks (1,193,182 a second), modulo 65536 (about 55 ms), read off channel 0 at
// the rate last set here (65536 until then). It is kept from one call to the next, so the time
// between two calls is right as long as no two calls in between lie half a timer period apart
// (10 ms at 50 Hz). Callers hold interrupts off: the latched count is read as two bytes, and no
// handler may latch or read the timer in between.
uint16_t TimerClock();

// ---- BIOS ------------------------------------------------------------------------------------
// Interrupt 16h, AX = 0305h: typematic delay code (BH) and rate code (BL).
void BiosSetTypematic(uint8_t delayCode, uint8_t rateCode);

// ---- DOS: the text file and standard output --------------------------------------------------
// One text file is open at a time. A failure (DOS error or critical error, which never brings
// up a prompt) makes fileStatus() nonzero; it stays nonzero until fileStatus() is called, which
// reads and clears it. After a failed read, later reads of that file do nothing.
void OpenTextFile(const char* name);
// Reads one line by the viewer's line rule into `chars` (room for `room` characters) and gives
// the number of characters stored: the line ends at a carriage return (consumed with a line
// feed directly after it), the rest of a line longer than `room` is skipped, 0x1A ends the
// readable text and is never consumed, and at the end of the file every read yields 0.
uint8_t ReadTextLine(uint8_t* chars, uint8_t room);
void CloseTextFile();
uint16_t fileStatus();

// Writes the text (NUL-terminated), then carriage return and line feed, to standard output.
void WriteLine(const char* text);

// ---- The end of the program: the exit chain (exit_chain.cpp, shared by the machines) ------------
typedef void (*ExitHandler)();

// The exit chain's one slot, empty at start. A part that needs clean-up saves the slot, puts its
// own handler in, and puts the saved value back as the first step of that handler.
extern ExitHandler currentExitHandler;

// Runs the exit chain, then ends the process with `code`. The only way the program ends; a user
// break reported by DOS ends it here too, with code 255.
[[noreturn]] void EndProgram(uint8_t code);

// Ends the process with the exit code. Only EndProgram calls it, after the exit chain.
[[noreturn]] void ExitProcess(uint8_t code);

// ---- The program's entry -----------------------------------------------------------------------
// Where the machine starts the program once every variable is zero (main/ provides it, the probe
// of the end-to-end tests its own). It takes no arguments, reads none, and never returns.
extern "C" [[noreturn]] void ZavMain();
