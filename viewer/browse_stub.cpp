// Placeholder until the browse loop lands.
#include "viewer/viewer.h"

uint16_t scrollPos;

void Browse() {}
