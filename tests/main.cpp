// The test binary's entry. The program's variables start at zero once per process, and many
// tests rely on that, so every test runs in a process of its own: CTest starts one per test, and
// a run of this binary by hand that selects several tests starts itself again once per test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kChildVariable[] = "ZAV_TEST_ONE_PER_PROCESS";

bool IsOneTestName(const std::string& filter) {
    return !filter.empty() && filter.find_first_of("*?:-") == std::string::npos;
}

// The full names of the tests the filter selects, as the binary itself lists them.
std::vector<std::string> SelectedTests(const char* self, const std::string& filter) {
    std::string command = std::string("'") + self + "' --gtest_list_tests '--gtest_filter=" +
                          filter + "'";
    std::vector<std::string> names;
    FILE* listing = popen(command.c_str(), "r");
    if (listing == nullptr) return names;
    char line[4096];
    std::string suite;
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        std::string text(line);
        text = text.substr(0, text.find_first_of("#\n"));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty()) continue;
        if (text[0] != ' ') {
            suite = text;
        } else {
            names.push_back(suite + text.substr(text.find_first_not_of(' ')));
        }
    }
    pclose(listing);
    return names;
}

int RunEachInItsOwnProcess(int argc, char** argv, const std::string& filter) {
    std::vector<std::string> names = SelectedTests(argv[0], filter);
    std::vector<std::string> failed;
    for (const std::string& name : names) {
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            std::vector<std::string> args = {argv[0], "--gtest_filter=" + name};
            for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
            std::vector<char*> raw;
            for (std::string& arg : args) raw.push_back(arg.data());
            raw.push_back(nullptr);
            setenv(kChildVariable, "1", 1);
            execv(argv[0], raw.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed.push_back(name);
    }
    for (const std::string& name : failed) std::printf("FAILED: %s\n", name.c_str());
    std::printf("%zu passed, %zu failed\n", names.size() - failed.size(), failed.size());
    return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string filter = GTEST_FLAG_GET(filter);
    if (std::getenv(kChildVariable) != nullptr || GTEST_FLAG_GET(list_tests) ||
        IsOneTestName(filter)) {
        return RUN_ALL_TESTS();
    }
    return RunEachInItsOwnProcess(argc, argv, filter);
}
