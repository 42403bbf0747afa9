// Placeholders until the player lands.
#include "player/player.h"

void InstallTimer() {}
uint8_t SetupModule(const uint8_t*) { return 1; }
void StopMusic() {}
