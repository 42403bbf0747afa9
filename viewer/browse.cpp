// The viewer's main procedure: the text drawn out of sight, scrolled in from the DOS screen,
// browsed with inertia, and scrolled out again. Every frame makes exactly one SetScroll call,
// which waits for the retrace, so the display's frame rate is the viewer's clock.
#include "machine/machine.h"
#include "machine/pc_hardware.h"
#include "viewer/viewer.h"

uint16_t scrollPos;
int16_t velocity;
int16_t repeatFrames;
uint8_t currentKey;
int16_t animVelocity;

namespace {

int16_t animPos;

const uint16_t kBlankRegionOffset = 4000;   // row 25
const int16_t kTextRowOffset = 50;          // entry i at row number i + 50, video row i + 49

const int16_t kFramesPerCode = 3;     // a held key repeats within three frames
const int16_t kCursorSpeedLimit = 48;
const int16_t kPageStep = 3;
const int16_t kFriction = 5;
const int16_t kVelocityScale = 8;     // scan lines per frame = velocity / 8
const int16_t kTopPosition = 800;     // entry 1 in the top row
const int16_t kAnimDivisor = 7;
const int16_t kAnimSpan = 400;        // the accelerating and the braking part of an animation

// Adds to velocity without leaving its 16-bit range, however long PgUp or PgDn is held.
void AddSaturated(int16_t change) {
    int32_t sum = static_cast<int32_t>(velocity) + change;
    if (sum > INT16_MAX) sum = INT16_MAX;
    if (sum < INT16_MIN) sum = INT16_MIN;
    velocity = static_cast<int16_t>(sum);
}

void ApplyKey() {
    switch (currentKey) {
        case kScanUp:
            if (velocity > -kCursorSpeedLimit) --velocity;
            break;
        case kScanDown:
            if (velocity < kCursorSpeedLimit) ++velocity;
            break;
        case kScanPgUp:
            AddSaturated(-kPageStep);
            break;
        case kScanPgDn:
            AddSaturated(kPageStep);
            break;
        default:
            break;
    }
}

// The bottom bound lets the screen's last row show the last loaded line: at (lineCount + 24) × 16
// that line would lie just below the bottom edge and could never be read. At most 3600.
int16_t BottomPosition() { return static_cast<int16_t>((lineCount + 25) * 16); }

}  // namespace

// Moves the text from `from` to `to`, one SetScroll a frame: speeding up over the first
// kAnimSpan scan lines, coasting, and braking over the last kAnimSpan; each stage lasts a frame
// at least. Braking may stop short; the text always comes to rest on `to`.
void Animate(uint16_t from, uint16_t to) {
    int16_t start = static_cast<int16_t>(from);
    int16_t direction = from < to ? 1 : -1;
    int16_t length = static_cast<int16_t>(direction * (static_cast<int16_t>(to) - start));
    auto travelled = [&]() { return static_cast<int16_t>(direction * (animPos - start)); };
    auto step = [&](int16_t change) {
        SetScroll(static_cast<uint16_t>(animPos));
        animVelocity = static_cast<int16_t>(animVelocity + change);
        animPos = static_cast<int16_t>(animPos + animVelocity / kAnimDivisor);
    };
    animVelocity = 0;
    animPos = start;
    do step(direction); while (travelled() < kAnimSpan);
    do step(0); while (travelled() < length - kAnimSpan);
    do step(static_cast<int16_t>(-direction)); while (travelled() < length && animVelocity != 0);
    SetScroll(to);
}

void ScrollIn(uint16_t target) { Animate(0, target); }

void ScrollOut(uint16_t start) { Animate(start, 0); }

bool BrowseFrame() {
    // Taking the code and clearing it in one step: a code that arrives in between is not lost.
    uint8_t code = ExchangeByte(&lastScanCode, 0);
    if (repeatFrames > 0 || code != 0) {
        if (code != 0) {
            currentKey = code;
            repeatFrames = kFramesPerCode;
        }
        ApplyKey();
        --repeatFrames;
    } else if (velocity > 0) {
        velocity = static_cast<int16_t>(velocity - kFriction);
    } else if (velocity < 0) {
        velocity = static_cast<int16_t>(velocity + kFriction);
    }

    // The position lies within 800..3600 and a frame moves it by at most 4096, so 16 bits hold
    // it before it is held in its bounds. At a bound the text stops: speed kept there would show
    // nothing and then hold the text against the opposite key for as long as it took to build up.
    int16_t position = static_cast<int16_t>(static_cast<int16_t>(scrollPos) + velocity / kVelocityScale);
    if (position < kTopPosition) {
        position = kTopPosition;
        velocity = 0;
    } else if (position > BottomPosition()) {
        position = BottomPosition();
        velocity = 0;
    }
    scrollPos = static_cast<uint16_t>(position);
    SetScroll(scrollPos);
    return currentKey == kScanEnter || currentKey == kScanEsc;
}

void BrowseLoop() {
    velocity = 0;
    repeatFrames = 0;
    currentKey = 0;
    while (!BrowseFrame()) {
    }
}

void Browse() {
    InstallKeyboard();

    // Drawn while the DOS screen is still on show; its own rows are never touched.
    ClearBlankRegion(FarPointer{kBlankRegionOffset, kTextSegment});
    for (int16_t entry = 1; entry <= lineCount; ++entry) {
        DrawLine(static_cast<int16_t>(entry + kTextRowOffset), TextLines[entry]);
    }

    BeginSpareTime();
    ScrollIn(scrollPos);
    BrowseLoop();
    ScrollOut(scrollPos);
    EndSpareTime();

    RemoveKeyboard();
}
