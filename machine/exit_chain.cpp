// The exit chain, the same on every machine: the clean-up that runs however the program ends.
#include "machine/machine.h"

ExitHandler currentExitHandler;

void EndProgram(uint8_t code) {
    while (currentExitHandler != 0) {
        ExitHandler handler = currentExitHandler;
        currentExitHandler = 0;
        handler();
    }
    ExitProcess(code);
}
