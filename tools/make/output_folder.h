// The folder zav-make writes into, kept beside whatever else is there. zav-make never deletes or
// overwrites a file it did not write: in the folder it keeps a marker, kOutputMarker, that lists
// every file it wrote there with the SHA-256 of what it wrote, and a file is its own only while
// the marker lists it and it still holds those bytes. It replaces only such files; where a name
// it needs is held by anything else, it refuses before it writes anything.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

extern const char kOutputMarker[];

class OutputFolder {
public:
    // Reads the marker, if any. False, with the reason in `error`, when `path` is not a folder or
    // its marker is not one of zav-make's.
    bool Open(const std::string& path, std::string* error);

    // Makes ready to write the files `names` (plain names in the folder): false, naming those
    // held by something that is not a file of zav-make's, when any is; else makes the folder.
    bool Begin(const std::vector<std::string>& names, std::string* error);

    // Writes `name`, replacing only a file of zav-make's. The marker lists it before it is
    // written, so that a file cut short is never taken for a whole one of zav-make's.
    bool Put(const std::string& name, const std::vector<uint8_t>& bytes, std::string* error);

    std::string FilePath(const std::string& name) const { return path_ + "/" + name; }

private:
    bool Ours(const std::string& name) const;
    bool WriteMarker(std::string* error) const;

    std::string path_;
    std::map<std::string, std::string> files_;  // name -> SHA-256 as written, of this run and earlier ones
};
