// The program's entry: the order in which the viewer and the player start and stop.
#include "assets/embedded_module.h"
#include "machine/machine.h"
#include "player/player.h"
#include "viewer/viewer.h"

void ZavMain() {
    LoadText();                    // ends the program with code 1 when the text cannot be read
    InstallTimer();                // from here on every end gives the timer back
    SetupModule(embeddedModule);   // a refused module leaves the viewer running in silence
    Browse();
    EndProgram(0);
}
