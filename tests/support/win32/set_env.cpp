#include <windows.h>

#include <stdexcept>

#include "platform/utf.h"
#include "support/scoped_env.h"

namespace nalvoro::testing {
namespace {

// The program reads the process environment block in UTF-16, so tests write that one.
std::wstring wide(const std::string& text) {
    const auto converted = utf8_to_utf16(text);
    if (!converted) {
        throw std::invalid_argument("not UTF-8: " + text);
    }
    return std::wstring(converted->begin(), converted->end());
}

}  // namespace

void set_env_native(const std::string& name, const std::optional<std::filesystem::path>& value) {
    SetEnvironmentVariableW(wide(name).c_str(), value ? value->c_str() : nullptr);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    set_env_native(name, value ? std::optional<std::filesystem::path>(wide(*value)) : std::nullopt);
}

}  // namespace nalvoro::testing
