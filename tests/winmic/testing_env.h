// Test helpers for code that reads the environment and the data folder: a variable set (or
// unset) for one scope, and a fresh temporary folder removed afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace nalvoro::testing {

// Sets or unsets an environment variable and restores the earlier value when destroyed.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    static void set(const char* name, const std::optional<std::string>& value);

  private:
    std::string name_;
    std::optional<std::wstring> wide_saved_;  // Windows: the value as the system keeps it
    std::optional<std::string> saved_;        // Linux
};

// Points the data folder at `root` for one scope: APPDATA = root (on Linux XDG_DATA_HOME and
// HOME too, so nothing can reach the real user's folders).
class ScopedDataRoot {
  public:
    explicit ScopedDataRoot(const std::filesystem::path& root);

  private:
    ScopedEnv appdata_;
    ScopedEnv xdg_;
    ScopedEnv home_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// The UTF-8 text of a path, for comparisons in tests.
std::string path_text(const std::filesystem::path& path);

}  // namespace nalvoro::testing
