// Whole files read and written in tests, and the names in a folder (to check that nothing was
// left behind).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nalvoro::testing {

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Creates the parent folders and replaces the file; throws std::runtime_error when it cannot.
void write_file(const std::filesystem::path& path, const std::string& content);

// Everything in `folder` by name (UTF-8), sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace nalvoro::testing
