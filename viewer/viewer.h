// The text viewer's entry points and its line store.
#pragma once

#include <stdint.h>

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
