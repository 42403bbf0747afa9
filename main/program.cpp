// Start-up order and the exit chain.
#include "main/program.h"

#include "assets/embedded_module.h"
#include "machine/machine.h"
#include "player/player.h"
#include "viewer/viewer.h"

ExitHandler currentExitHandler;

void EndProgram(uint8_t code) {
    while (currentExitHandler != 0) {
        ExitHandler handler = currentExitHandler;
        currentExitHandler = 0;
        handler();
    }
    ExitProcess(code);
}

void ZavMain() {
    LoadText();                    // ends the program with code 1 when the text cannot be read
    InstallTimer();                // from here on every end gives the timer back
    SetupModule(embeddedModule);   // a refused module leaves the viewer running in silence
    Browse();
    EndProgram(0);
}
