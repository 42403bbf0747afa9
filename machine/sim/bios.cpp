// The BIOS of the simulated PC: its timer and keyboard interrupt handlers and the typematic
// service. Its handlers reach the devices directly, so the port write log holds only what the
// program itself wrote.
#include "machine/sim/pc.h"

namespace {

// The BIOS's own default: 500 ms before the first repeat, 10.9 repeats a second.
const uint8_t kDefaultDelayCode = 1;
const uint8_t kDefaultRateCode = 0x0B;

// Goes straight to the interrupt controller, like the key reads and the port B pulse below, so
// none of it lands in the program's port write log.
void EndOfInterrupt() { PicPortWrite(kPicCommandPort, kEndOfInterrupt); }

uint16_t BiosWord(uint16_t offset) { return FarReadWord(kBiosDataSegment, offset); }

}  // namespace

void BiosReset() {
    SetInterruptVectorDirect(kTimerVector, kBiosTimerHandler);
    SetInterruptVectorDirect(kKeyboardVector, kBiosKeyboardHandler);
    // Head equal to tail is the empty buffer; both start at the buffer's first word.
    FarWriteWord(kBiosDataSegment, kBiosKeyHeadOffset, kBiosKeyBufferStart);
    FarWriteWord(kBiosDataSegment, kBiosKeyTailOffset, kBiosKeyBufferStart);
    pc->typematicDelayCode = kDefaultDelayCode;
    pc->typematicRateCode = kDefaultRateCode;
}

void BiosTimerInterrupt() {
    AdvanceTime(simOptions.costs.biosTimerHandlerNs);
    // The 32-bit count is read, raised by one and stored back as its low word, then its high word,
    // so it wraps at 2^32.
    uint32_t ticks = BiosTickCount() + 1;
    FarWriteWord(kBiosDataSegment, kBiosTickCountOffset, static_cast<uint16_t>(ticks));
    FarWriteWord(kBiosDataSegment, kBiosTickCountOffset + 2, static_cast<uint16_t>(ticks >> 16));
    EndOfInterrupt();
}

void BiosKeyboardInterrupt() {
    AdvanceTime(simOptions.costs.biosKeyboardHandlerNs);
    uint8_t code = KeyboardPortRead(kKeyboardDataPort);
    // A prefix byte stores nothing; it only marks the next byte, and 0xE1 is marked the same way
    // as 0xE0.
    if (code == kScanPrefix || code == kScanPausePrefix) {
        pc->biosAfterPrefix = true;
    } else {
        if (!(code & kScanReleaseBit)) {
            uint16_t tail = BiosWord(kBiosKeyTailOffset);
            uint16_t next = static_cast<uint16_t>(tail + 2);
            // A ring of 16 words: a tail of 0x3C gives 0x3E, which wraps to 0x1E. The slot just
            // behind the head is never filled, so 15 keys at most wait.
            if (next == kBiosKeyBufferEnd) next = kBiosKeyBufferStart;
            if (next != BiosWord(kBiosKeyHeadOffset)) {  // a full buffer drops the key
                uint8_t prefix = pc->biosAfterPrefix ? kScanPrefix : 0;
                // Scan code in the high byte, 0xE0 or 0 in the low byte.
                uint16_t key = static_cast<uint16_t>(code << 8 | prefix);
                FarWriteWord(kBiosDataSegment, tail, key);
                FarWriteWord(kBiosDataSegment, kBiosKeyTailOffset, next);
            }
        }
        pc->biosAfterPrefix = false;
    }
    uint8_t control = KeyboardPortRead(kKeyboardControlPort);
    // Bit 7 is set, then the saved value goes back, so port B's other bits are left as they were.
    KeyboardPortWrite(kKeyboardControlPort, static_cast<uint8_t>(control | kKeyboardAcknowledge));
    KeyboardPortWrite(kKeyboardControlPort, control);
    EndOfInterrupt();
}

uint32_t BiosTickCount() {
    return BiosWord(kBiosTickCountOffset) |
           static_cast<uint32_t>(BiosWord(kBiosTickCountOffset + 2)) << 16;
}

int BiosKeysWaiting() {
    int bytes = BiosWord(kBiosKeyTailOffset) - BiosWord(kBiosKeyHeadOffset);
    // A wrapped tail gives a negative difference: head 0x3A and tail 0x20 give -26 + 32 = 6 bytes,
    // which is 3 keys.
    if (bytes < 0) bytes += kBiosKeyBufferEnd - kBiosKeyBufferStart;
    return bytes / 2;
}

// ---- The machine interface -------------------------------------------------------------------

void BiosSetTypematic(uint8_t delayCode, uint8_t rateCode) {
    AdvanceTime(simOptions.costs.biosServiceNs);
    // Only the first kMaxTypematicCalls calls are logged; later ones still take effect.
    if (pc->typematicCallCount < kMaxTypematicCalls) {
        pc->typematicCalls[pc->typematicCallCount++] = TypematicCall{
            pc->timeNs, delayCode, rateCode, GetInterruptVectorDirect(kKeyboardVector)};
    }
    // Delay keeps bits 0-1 and rate bits 0-4.
    pc->typematicDelayCode = static_cast<uint8_t>(delayCode & 3);
    pc->typematicRateCode = static_cast<uint8_t>(rateCode & 31);
    DeliverPendingInterrupts();
}
