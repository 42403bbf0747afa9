/*
 * Runs the text handover rule under python3 as a child process with its standard output and error
 * on two pipes, reads the handed-over bytes from the first and its notes from the second, then
 * waits for it. Exit status 2 means the rule explains in its notes why the text cannot be read;
 * any other failure gets a message naming the path and the rule. On success the bytes and the
 * notes, one per line, fill `handed`.
 */
#include "tools/make/text_handover.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace {

// Where the build found them (tools/make/make.cmake).
const char kPython[] = ZAV_PYTHON3;
const char kRule[] = ZAV_TEXT_HANDOVER;

// Appends until end of file, retrying reads interrupted by a signal; false on any other read
// error.
bool ReadAll(int fd, std::string* out) {
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            out->append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

bool HandOverText(const std::string& path, HandedText* handed, std::string* error) {
    int out[2];
    int err[2];
    if (pipe(out) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (pipe(err) != 0) {
        *error = std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // After the dup2 steps, only the child's standard output and error stay open on the pipes.
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const char* argv[] = {kPython, kRule, path.c_str(), nullptr};
    pid_t child;
    int spawned = posix_spawn(&child, kPython, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must close, or ReadAll would never see end of file.
    close(out[1]);
    close(err[1]);
    std::string bytes;
    std::string said;
    // The notes are a few lines, which the pipe holds while the text is read to its end.
    bool read = spawned == 0 && ReadAll(out[0], &bytes) && ReadAll(err[0], &said);
    close(out[0]);
    close(err[0]);
    if (spawned != 0) {
        *error = std::string("cannot run ") + kPython + ": " + std::strerror(spawned);
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    while (!said.empty() && said.back() == '\n') said.pop_back();
    if (read && WIFEXITED(status) && WEXITSTATUS(status) == 2) {
        *error = said;  // the text could not be read, and it says why
        return false;
    }
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "cannot hand " + path + " over with " + kRule + (said.empty() ? "" : ": " + said);
        return false;
    }
    handed->bytes.assign(bytes.begin(), bytes.end());
    handed->notes.clear();
    // Trailing newlines are already stripped, so "a\nb\n" gives the notes "a" and "b", with no
    // empty last one.
    for (size_t at = 0; at < said.size();) {  // a note a line
        size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        handed->notes.push_back(said.substr(at, end - at));
        at = end + 1;
    }
    return true;
}
