// What each part of an image costs in its packed stream, for the build's report: the bits that the
// packer gives each byte (pack::Pack), summed by the part the byte belongs to.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pack {

struct Part {
    std::string name;
    double bits;
};

// `path` has a line "FIRST END NAME" for each stretch of the image (offsets from its start, END
// not included) that belongs to the part NAME; bytes of no stretch count as `rest`. The parts come
// in the order they first appear, `rest` last (left out when it costs nothing). False when the
// file cannot be read.
inline bool SumByPart(const std::string& path, const std::vector<double>& bits, const std::string& rest,
                      std::vector<Part>* parts) {
    std::ifstream file(path);
    if (!file) return false;
    std::vector<int> partOf(bits.size(), -1);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        size_t first, end;
        std::string name;
        if (!(fields >> first >> end) || !std::getline(fields >> std::ws, name)) return false;
        size_t index = 0;
        while (index < parts->size() && (*parts)[index].name != name) ++index;
        if (index == parts->size()) parts->push_back({name, 0.0});
        for (size_t i = first; i < end && i < bits.size(); ++i) partOf[i] = static_cast<int>(index);
    }
    parts->push_back({rest, 0.0});
    for (size_t i = 0; i < bits.size(); ++i) {
        (*parts)[partOf[i] >= 0 ? partOf[i] : parts->size() - 1].bits += bits[i];
    }
    if (parts->back().bits == 0) parts->pop_back();
    return true;
}

}  // namespace pack
