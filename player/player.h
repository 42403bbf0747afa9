// The music player's entry points, as the program sequence uses them.
#pragma once

#include <stdint.h>

void InstallTimer();
uint8_t SetupModule(const uint8_t* module);
void StopMusic();
