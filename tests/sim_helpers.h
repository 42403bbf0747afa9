// Helpers shared by the tests: scratch folders and files for the simulated DOS.
#pragma once

#include <string>

#include "machine/sim/pc.h"

// A new empty folder under the build tree, unique to this test.
std::string ScratchDirectory();

// Writes `bytes` as a file named `name` into `directory`.
void WriteFile(const std::string& directory, const std::string& name, const std::string& bytes);

// Options for a run in `directory` with nothing else set.
SimOptions OptionsFor(const std::string& directory);
