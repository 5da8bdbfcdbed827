// Environment variables for tests: one set or removed for a scope and restored afterwards, and the
// data folder pointed at a test's own folder. Values are kept as the system keeps them (bytes on
// Linux, UTF-16 on Windows), so whatever was there before comes back unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nalvoro::testing {

// Sets `name` to `value` as the platform stores it (the path's native string), or removes it.
// Tests use it for values that UTF-8 text cannot say (an unpaired surrogate on Windows).
void set_env_native(const std::string& name, const std::optional<std::filesystem::path>& value);

// Sets `name` to the UTF-8 text `value` (on Linux: its bytes as they are), or removes it.
void set_env(const std::string& name, const std::optional<std::string>& value);

// Sets or removes an environment variable and restores the earlier value when destroyed.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::filesystem::path> saved_;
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

}  // namespace nalvoro::testing
