// Key scripts: one key event a line, "<ms> down|up <key>", times in virtual milliseconds from the
// start of the run. A key is esc, enter, up, down, pgup, pgdn (the cursor block), kp8, kp2, kp9,
// kp3 (the numeric keypad), a letter a-z, or a scan code in hex (0x2a; 0xe0nn for a key of the
// cursor block). Blank lines and lines starting with # are skipped.
#pragma once

#include <string>
#include <vector>

#include "machine/sim/pc.h"

// Appends the events of `script` to `keys`. On a fault, leaves `keys` as it was, puts the line
// number and what is wrong into `error` and gives false.
bool ParseKeyScript(const std::string& script, std::vector<KeyEvent>* keys, std::string* error);

// The set-1 code of a key name as above (0xE0nn for the cursor block), or 0 if unknown.
uint16_t KeyCodeByName(const std::string& name);
