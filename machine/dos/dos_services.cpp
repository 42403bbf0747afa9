// The DOS handle services through interrupt 21h. DOS reports a failure with the carry flag set
// and the error code in AX; a critical error comes back the same way, since the program's
// interrupt 24h handler answers "fail".
#include "machine/dos_services.h"
#include "machine/machine.h"

namespace {

const uint16_t kUnknownError = 0xFFFF;  // carry set but no code: still a failure

uint16_t NearOffset(const void* place) {
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(place));
}

// Interrupt 21h with AX, BX, CX, DX; gives AX back and whether the carry flag was set (the flag
// itself, for the caller to branch on).
bool CallDos(uint16_t* ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(*ax), "=@ccc"(carry), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "cc", "memory");
    return carry;
}

uint16_t ErrorOf(bool carry, uint16_t ax) {
    if (!carry) return 0;
    return ax != 0 ? ax : kUnknownError;
}

}  // namespace

uint16_t DosOpenForReading(const char* name, uint16_t* handle) {
    uint16_t ax = 0x3D00;  // read only, compatibility sharing
    bool carry = CallDos(&ax, 0, 0, NearOffset(name));
    if (!carry) *handle = ax;
    return ErrorOf(carry, ax);
}

uint16_t DosRead(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* bytesRead) {
    uint16_t ax = 0x3F00;
    bool carry = CallDos(&ax, handle, count, NearOffset(buffer));
    *bytesRead = carry ? 0 : ax;
    return ErrorOf(carry, ax);
}

uint16_t DosWrite(uint16_t handle, const uint8_t* buffer, uint16_t count) {
    uint16_t ax = 0x4000;
    bool carry = CallDos(&ax, handle, count, NearOffset(buffer));
    return ErrorOf(carry, ax);
}

uint16_t DosClose(uint16_t handle) {
    uint16_t ax = 0x3E00;
    bool carry = CallDos(&ax, handle, 0, 0);
    return ErrorOf(carry, ax);
}

void ExitProcess(uint8_t code) {
    uint16_t ax = static_cast<uint16_t>(0x4C00 | code);
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    for (;;) {
    }
}
