#include "tests/sim_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

std::string ScratchDirectory() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    std::filesystem::path path = std::filesystem::path(ZAV_BINARY_DIR) / "scratch" / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string();
}

void WriteFile(const std::string& directory, const std::string& name, const std::string& bytes) {
    std::ofstream file(directory + "/" + name, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SimOptions OptionsFor(const std::string& directory) {
    SimOptions options;
    options.directory = directory;
    return options;
}
