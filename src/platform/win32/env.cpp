#include <windows.h>

#include <string>

#include "platform/env.h"
#include "platform/utf.h"

namespace nalvoro {
namespace {

std::optional<std::wstring> read_wide(const char* name) {
    const auto wide_name = utf8_to_utf16(name);
    if (!wide_name) {
        return std::nullopt;
    }
    const auto* key = reinterpret_cast<const wchar_t*>(wide_name->c_str());
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(key, nullptr, 0);
    if (size == 0) {
        // An empty variable also reports 0, but without ERROR_ENVVAR_NOT_FOUND.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::wstring();
    }
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(key, value.data(), size);
    if (written == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    value.resize(written);
    return value;
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
    const auto value = read_wide(name);
    if (!value) {
        return std::nullopt;
    }
    return utf16_to_utf8_strict(
        std::u16string_view(reinterpret_cast<const char16_t*>(value->data()), value->size()));
}

bool env_present(const char* name) {
    return read_wide(name).has_value();
}

std::optional<std::filesystem::path> env_path(const char* name) {
    auto value = read_wide(name);
    if (!value) {
        return std::nullopt;
    }
    return std::filesystem::path(std::move(*value));
}

}  // namespace nalvoro
