// DOS of the simulated PC: files of a host folder as the current directory (names looked up
// without regard to case, as DOS does), standard output into a buffer, the end of the process,
// and the faults a test may inject.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "machine/dos_services.h"
#include "machine/machine.h"
#include "machine/sim/pc.h"

namespace {

const uint16_t kFileNotFound = 0x02;
const uint16_t kAccessDenied = 0x05;
const uint16_t kInvalidHandle = 0x06;
const uint16_t kReadFault = 0x1E;
const uint16_t kFailOnCriticalError = 0x53;  // what a call gives when the handler answers "fail"
const uint16_t kFileHandle = 5;              // handles 0 to 4 are the standard devices
const uint8_t kUserBreakExitCode = 255;

// The host path of `name` in the current directory, matched without regard to case, or "".
std::string FindInDirectory(const char* name) {
    DIR* directory = opendir(simOptions.directory.c_str());
    if (directory == nullptr) return "";
    std::string found;
    while (dirent* entry = readdir(directory)) {
        if (strcasecmp(entry->d_name, name) == 0) {
            found = simOptions.directory + "/" + entry->d_name;
            break;
        }
    }
    closedir(directory);
    return found;
}

}  // namespace

bool BeginDosService() {
    uint32_t service = ++pc->dosServiceCount;
    AdvanceTime(simOptions.costs.dosServiceNs);
    if (service == simOptions.userBreakAtService) EndProgram(kUserBreakExitCode);
    return service == simOptions.criticalErrorAtService;
}

uint16_t DosOpenForReading(const char* name, uint16_t* handle) {
    if (BeginDosService()) return kFailOnCriticalError;
    if (simOptions.openFails) return kAccessDenied;
    if (pc->hostFile >= 0) return kAccessDenied;  // the program keeps one file open at most
    std::string path = FindInDirectory(name);
    if (path.empty()) return kFileNotFound;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return kFileNotFound;
    if (!S_ISREG(info.st_mode)) return kAccessDenied;
    int file = open(path.c_str(), O_RDONLY);
    if (file < 0) return kAccessDenied;
    pc->hostFile = file;
    pc->hostFileOffset = 0;
    *handle = kFileHandle;
    return 0;
}

uint16_t DosRead(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* bytesRead) {
    *bytesRead = 0;
    if (BeginDosService()) return kFailOnCriticalError;
    if (handle != kFileHandle || pc->hostFile < 0) return kInvalidHandle;
    if (simOptions.readFailsAtByte >= 0 &&
        static_cast<int64_t>(pc->hostFileOffset + count) > simOptions.readFailsAtByte) {
        return kReadFault;
    }
    ssize_t got = pread(pc->hostFile, buffer, count, static_cast<off_t>(pc->hostFileOffset));
    if (got < 0) return kReadFault;
    pc->hostFileOffset += static_cast<uint64_t>(got);
    *bytesRead = static_cast<uint16_t>(got);
    return 0;
}

uint16_t DosWrite(uint16_t handle, const uint8_t* buffer, uint16_t count) {
    if (BeginDosService()) return kFailOnCriticalError;
    if (handle != kStandardOutput) return kInvalidHandle;
    for (uint16_t i = 0; i < count && pc->stdoutLength < kMaxStdout; ++i) {
        pc->stdoutBytes[pc->stdoutLength++] = static_cast<char>(buffer[i]);
    }
    return 0;
}

uint16_t DosClose(uint16_t handle) {
    if (BeginDosService()) return kFailOnCriticalError;
    if (handle != kFileHandle || pc->hostFile < 0) return kInvalidHandle;
    close(pc->hostFile);
    pc->hostFile = -1;
    return simOptions.closeFails ? kInvalidHandle : 0;
}

void ExitProcess(uint8_t code) {
    ++pc->dosServiceCount;  // 4Ch: DOS looks for no break on the way out
    if (pc->hostFile >= 0) {  // DOS closes what the process left open
        close(pc->hostFile);
        pc->hostFile = -1;
    }
    pc->ended = true;
    pc->exitCode = code;
    throw ProgramExit{code};
}
