// The interrupt controller, the master 8259: request, in-service and mask registers, fixed
// priority with IRQ 0 highest, and the non-specific end of interrupt.
#include "machine/sim/pc.h"

namespace {

uint8_t Bit(int line) { return static_cast<uint8_t>(1u << line); }

}  // namespace

void RaiseIrq(int line) { pc->picRequest |= Bit(line); }

int PicNextIrq() {
    uint8_t pending = pc->picRequest & static_cast<uint8_t>(~pc->picMask);
    if (pending == 0) return -1;
    for (int line = 0; line < 8; ++line) {
        // An interrupt of equal or higher priority is still unacknowledged.
        if (pc->picInService & Bit(line)) return -1;
        if (pending & Bit(line)) return line;
    }
    return -1;
}

void PicAcknowledge(int line) {
    pc->picRequest &= static_cast<uint8_t>(~Bit(line));
    pc->picInService |= Bit(line);
}

uint8_t PicPortRead(uint16_t port) { return port == kPicMaskPort ? pc->picMask : pc->picRequest; }

void PicPortWrite(uint16_t port, uint8_t value) {
    if (port == kPicMaskPort) {
        pc->picMask = value;
        return;
    }
    if (value != kEndOfInterrupt) return;  // the program sends no other command
    for (int line = 0; line < 8; ++line) {
        if (pc->picInService & Bit(line)) {
            pc->picInService &= static_cast<uint8_t>(~Bit(line));
            return;
        }
    }
}
