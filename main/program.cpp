// The program's entry: the order in which the viewer and the player start and stop.
#include "main/program.h"

#include "assets/embedded_module.h"
#include "machine/machine.h"
#include "viewer/viewer.h"

void RunWithMusic(ModuleImage music) {
    LoadText();            // ends the program with code 1 when the text cannot be read
    InstallTimer();        // from here on every end gives the timer back
    SetupModule(music);    // a refused module leaves the viewer running in silence
    // While the viewer runs its frames, the music plays in the time they leave over, and every
    // register write gives way when a frame's retrace is near.
    spareTimeWork = SpareTimeWork{BeginForegroundPlay, ForegroundPlayStep, EndForegroundPlay};
    chipWriteGate = PieceMayGo;
    Browse();
    EndProgram(0);
}

void ZavMain() { RunWithMusic(embeddedModule); }
