// The text viewer's entry points and its line store.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

const int16_t kLineStoreSize = 200;
const uint8_t kLineWidth = 80;

struct TextLine {
    uint8_t count;              // 0 to 80
    uint8_t chars[kLineWidth];
};

// Entries 1 to kLineStoreSize; index 0 is unused so that entry i is TextLines[i].
extern TextLine TextLines[kLineStoreSize + 1];
extern int16_t lineCount;
extern uint16_t scrollPos;

void LoadText();
void Browse();

// ---- Text page rendering: entry i at row i + 49 of text video memory, rows 25-49 blank ----
// Row number counted from 1 (row R is video row R - 1); writes all 80 cells of the row.
void DrawLine(int16_t row, const TextLine& line);
// Zeroes 2000 words (4000 bytes) upward from `start`.
void ClearBlankRegion(FarPointer start);

// ---- Smooth scroll: a position in scan lines from the top of text video memory -------------
// Shows `position` from the next frame on; returns once that frame's retrace has begun and the
// preset row scan is in (and, in spare time, a tick that fell due meanwhile has been started).
void SetScroll(uint16_t position);

// ---- Spare time between the frames -----------------------------------------------------------
// Most of a frame is spent waiting for the next retrace. Another part of the program may use that
// time while the viewer runs its frames (scroll-in to scroll-out): `begin` is called once the
// first frame's retrace has been seen and `end` after the last frame; `step` again and again while
// a wait has time to spare before the retrace. A step does some work, if there is any; work that
// goes on in pieces asks PieceMayGo() before each.
struct SpareTimeWork {
    void (*begin)();
    void (*step)();
    void (*end)();
};
extern SpareTimeWork spareTimeWork;

// Whether another piece of work may go now: pieces are granted by the time left before the retrace
// (the time of one is measured as the work goes), and looked at anew when a grant is used up. Near
// the retrace, the frame is seen through first (the wait for the retrace, the preset row scan).
// Once the frame is through, false when the next frame's set-up comes near before the work could
// end: the rest of the work must wait for the next frame's wait.
bool PieceMayGo();
// Browse brackets its frames with these.
void BeginSpareTime();
void EndSpareTime();

// ---- Keyboard capture ----------------------------------------------------------------------
// The newest make code from the keyboard, 0 once the browse loop has taken it.
extern volatile uint8_t lastScanCode;

FarPointer KeyboardInterrupt();
void SetTypematic(uint8_t delayCode, uint8_t rateCode);
// Sets the fastest key repeat, puts KeyboardInterrupt on interrupt 09h and joins the exit chain.
void InstallKeyboard();
// Gives interrupt 09h back and sets a moderate key repeat; does nothing when not installed.
void RemoveKeyboard();

// ---- Browse loop and scroll animations -------------------------------------------------------
extern int16_t velocity;        // eighths of a scan line per frame
extern int16_t repeatFrames;    // frames for which currentKey still acts
extern uint8_t currentKey;      // the code last taken from lastScanCode
extern int16_t animVelocity;    // sevenths of a scan line per frame

void ScrollIn(uint16_t target);
void ScrollOut(uint16_t start);
// One frame of the browse loop; true once Esc or Enter has been taken.
bool BrowseFrame();
void BrowseLoop();
