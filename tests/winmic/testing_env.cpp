#include "winmic/testing_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/utf.h"

namespace nalvoro::testing {

#ifdef _WIN32
namespace {

std::wstring widen(const std::string& text) {
    const auto wide = utf8_to_utf16(text);
    return std::wstring(wide->begin(), wide->end());
}

std::optional<std::wstring> get_wide(const std::wstring& name) {
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::wstring();
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), size));
    return value;
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    wide_saved_ = get_wide(widen(name_));
    set(name, value);
}

ScopedEnv::~ScopedEnv() {
    SetEnvironmentVariableW(widen(name_).c_str(), wide_saved_ ? wide_saved_->c_str() : nullptr);
}

void ScopedEnv::set(const char* name, const std::optional<std::string>& value) {
    SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
}
#else
ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        saved_ = old;
    }
    set(name, value);
}

ScopedEnv::~ScopedEnv() {
    set(name_.c_str(), saved_);
}

void ScopedEnv::set(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}
#endif

ScopedDataRoot::ScopedDataRoot(const std::filesystem::path& root)
    : appdata_("APPDATA", path_text(root)),
      xdg_("XDG_DATA_HOME", path_text(root / "xdg")),
      home_("HOME", path_text(root / "home")) {}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path_text(path));
    }
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace nalvoro::testing
