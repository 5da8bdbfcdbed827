// Test helpers: an environment variable set or removed for one scope (restored afterwards), and
// a fresh temporary folder removed with its contents at the end of the scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/temp_folder.h"

namespace nalvoro::testing {

inline void put_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The program reads the process environment block, so write that one (values are ASCII).
    const std::wstring wide_name(name.begin(), name.end());
    if (value) {
        const std::wstring wide_value(value->begin(), value->end());
        SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
    } else {
        SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    }
#else
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

inline std::optional<std::string> get_env(const std::string& name) {
#ifdef _WIN32
    const std::wstring wide_name(name.begin(), name.end());
    wchar_t buffer[4096];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer, 4096);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    std::string value;
    for (DWORD i = 0; i < length && i < 4096; ++i) {
        value += static_cast<char>(buffer[i]);  // the tests only set ASCII values
    }
    return value;
#else
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value)
        : name_(std::move(name)), previous_(get_env(name_)) {
        put_env(name_, value);
    }
    ~ScopedEnv() { put_env(name_, previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace nalvoro::testing
