/*
 * Keeps an output folder that zav-make shares with other files, so it replaces only files it wrote
 * itself. Open reads the marker file into files_, a map from name to SHA-256, and keeps only the
 * entries whose file still hashes the same. Begin refuses if any name it needs belongs to
 * something else, and only then makes the folder. Put records the new file's hash in the marker
 * before writing the file, and on failure removes the entry again. Ours, a plain file whose hash
 * matches the map, is the single test that every step relies on.
 */
#include "tools/make/output_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "tools/make/sha256.h"
#include "tools/tune/read_file.h"

const char kOutputMarker[] = ".zav-make";

namespace {

// The marker must start with exactly this line. A file there without it is refused, not
// overwritten.
const char kMarkerHeader[] =
    "zav-make: the files listed below were written by zav-make, which replaces only these.\n";

// lstat does not follow symbolic links, so a link counts as existing but never as a plain file,
// and so never as zav-make's.
bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool IsPlainFile(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A name right in the folder (a marker is read, never trusted to point elsewhere).
bool PlainName(const std::string& name) {
    // Rejects names that could leave the folder or would clash with the marker itself, so a marker
    // line can only name a file directly inside this folder.
    return !name.empty() && name != "." && name != ".." && name != kOutputMarker &&
           name.find('/') == std::string::npos;
}

bool MakeFolders(const std::string& path) {
    // The search starts at index 1, so the leading '/' of an absolute path does not give an empty
    // prefix. For "a/b/c", it makes "a", then "a/b", then "a/b/c".
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        // EEXIST is tolerated even when a prefix is a plain file, so the final stat is what
        // confirms a folder exists.
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int file, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may store fewer bytes than asked, so the loop goes on from `done`. EINTR retries,
        // and a return of 0 is taken as failure so the loop cannot spin.
        ssize_t wrote = write(file, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

// A missing folder is not an error here, because stat fails and Begin makes it later. A missing
// marker leaves files_ empty.
bool OutputFolder::Open(const std::string& path, std::string* error) {
    path_ = path;
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    struct stat info;
    if (stat(path_.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        *error = path_ + " is not a folder; nothing was written. Choose a folder with --out.";
        return false;
    }
    std::string marker = FilePath(kOutputMarker);
    if (!Exists(marker)) return true;
    std::vector<uint8_t> bytes;
    std::string text;
    // A marker that is not a plain file, or cannot be read, leaves text empty and so fails the
    // header check below.
    if (IsPlainFile(marker) && ReadFile(marker, &bytes)) text.assign(bytes.begin(), bytes.end());
    if (text.compare(0, sizeof kMarkerHeader - 1, kMarkerHeader) != 0) {
        *error = path_ + ": its " + kOutputMarker + " is not a marker of zav-make's; nothing was written. "
                 "Choose another folder with --out.";
        return false;
    }
    std::istringstream lines(text.substr(sizeof kMarkerHeader - 1));
    std::string line;
    while (std::getline(lines, line)) {
        // Lines are 64 hex digits, two spaces, then the name. Lines in any other form, or with
        // names PlainName rejects, are skipped.
        if (line.size() > 66 && line.compare(64, 2, "  ") == 0 && PlainName(line.substr(66))) {
            files_[line.substr(66)] = line.substr(0, 64);
        }
    }
    // Only what still holds the bytes written is kept as zav-make's.
    for (auto entry = files_.begin(); entry != files_.end();) {
        // Drops entries whose file has vanished or changed, so neither Begin nor Put treats those
        // names as zav-make's.
        entry = Ours(entry->first) ? std::next(entry) : files_.erase(entry);
    }
    return true;
}

bool OutputFolder::Ours(const std::string& name) const {
    auto entry = files_.find(name);
    // A name not in the map, or one that is now a link or a folder, is not zav-make's, whatever
    // its bytes.
    if (entry == files_.end() || !IsPlainFile(FilePath(name))) return false;
    std::vector<uint8_t> bytes;
    return ReadFile(FilePath(name), &bytes) && Sha256Hex(bytes) == entry->second;
}

bool OutputFolder::Begin(const std::vector<std::string>& names, std::string* error) {
    std::string taken;
    size_t count = 0;
    // Every name is checked before anything is made, so a refusal leaves the disk untouched. The
    // count only chooses "it" or "them".
    for (const std::string& name : names) {
        if (Exists(FilePath(name)) && !Ours(name)) {
            taken += (taken.empty() ? "" : ", ") + name;
            ++count;
        }
    }
    if (!taken.empty()) {
        *error = path_ + " holds " + taken + ", which zav-make did not write; nothing was written and nothing "
                 "there was changed. Move " + (count == 1 ? "it" : "them") + " or choose another folder with --out.";
        return false;
    }
    if (!MakeFolders(path_)) {
        *error = "cannot make the folder " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFolder::WriteMarker(std::string* error) const {
    std::string text = kMarkerHeader;
    for (const auto& entry : files_) text += entry.second + "  " + entry.first + "\n";
    // O_NOFOLLOW makes the open fail on a link at the marker's name, and O_TRUNC replaces the
    // whole list. Entries come out in the map's name order.
    int file = open(FilePath(kOutputMarker).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    bool ok = file >= 0 && WriteAll(file, std::vector<uint8_t>(text.begin(), text.end()));
    if (file >= 0 && close(file) != 0) ok = false;
    if (!ok) *error = "cannot write " + FilePath(kOutputMarker) + ": " + std::strerror(errno);
    return ok;
}

bool OutputFolder::Put(const std::string& name, const std::vector<uint8_t>& bytes, std::string* error) {
    std::string path = FilePath(name);
    if (Exists(path)) {
        if (!Ours(name)) {
            *error = path + " appeared while zav-make ran; it was left as it is, and zav-make's " + name +
                     " was not written.";
            return false;
        }
        // The old file is removed first, so the O_EXCL open below can create the name afresh.
        if (unlink(path.c_str()) != 0) {
            *error = "cannot replace " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    // The marker must list the new hash before any byte is written. A cut-short file then fails
    // the hash test on the next run, so it is replaced, not kept as whole.
    files_[name] = Sha256Hex(bytes);
    if (!WriteMarker(error)) return false;
    // O_EXCL fails if something took the name after the check above, so that file is never written
    // over. The entry is then withdrawn and the marker rewritten, with its own error ignored.
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (file < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        files_.erase(name);
        std::string ignored;
        WriteMarker(&ignored);
        return false;
    }
    bool ok = WriteAll(file, bytes);
    ok = close(file) == 0 && ok;
    if (!ok) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        unlink(path.c_str());  // made above, so zav-make's to remove
        files_.erase(name);
        std::string ignored;
        WriteMarker(&ignored);
    }
    return ok;
}
