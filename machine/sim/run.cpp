// Runs the program in a child process on a shared simulated PC.
#include "machine/sim/run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const unsigned kWallClockLimitSeconds = 600;  // a program that hangs without touching a port

}  // namespace

std::string SimRun::stdoutText() const { return std::string(pc->stdoutBytes, pc->stdoutLength); }

SimRun RunProgram(const SimOptions& options, void (*entry)()) {
    StartSimulatedPc(options);
    // Flushing every stdio stream before the fork keeps output still buffered in the parent from
    // being written a second time by the child.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return SimRun{-1, "fork failed"};
    if (child == 0) {
        // The child dies of SIGALRM after ten minutes, and the parent then reports it as death by
        // that signal.
        alarm(kWallClockLimitSeconds);
        try {
            entry();
        } catch (const ProgramExit&) {
            _exit(0);
        } catch (const std::exception& error) {
            // A failure already recorded in pc->failure is kept, so the first cause wins over the
            // exception's message.
            if (pc->failure[0] == 0) std::snprintf(pc->failure, sizeof pc->failure, "%s", error.what());
            _exit(3);
        }
        _exit(4);  // the entry returned
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A signal death is reported before any failure text or exit code is looked at.
    if (WIFSIGNALED(status)) {
        return SimRun{-1, std::string("the program died of signal ") + strsignal(WTERMSIG(status))};
    }
    if (pc->failure[0] != 0) return SimRun{-1, pc->failure};
    // ProgramExit makes the child exit with 0 whatever the program's code was; the code itself
    // comes from pc->exitCode.
    if (!pc->ended) return SimRun{-1, "the program returned from its entry"};
    return SimRun{pc->exitCode, ""};
}
