// Environment variables, read as the platform stores them (UTF-16 on Windows, bytes on Linux).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nalvoro {

// The value as UTF-8 text; absent when the variable is unset or its value is not valid Unicode.
std::optional<std::string> env_text(const char* name);

// True whenever the variable exists, also with an empty or undecodable value.
bool env_present(const char* name);

// The value as an operating-system path; absent only when the variable is unset.
std::optional<std::filesystem::path> env_path(const char* name);

}  // namespace nalvoro
