#include "platform/win32/system_text.h"

#include <cstdio>
#include <cwchar>
#include <string_view>

#include "platform/utf.h"

namespace nalvoro::win32 {

std::string wide_to_utf8(const wchar_t* text, std::size_t length) {
    if (text == nullptr) {
        return {};
    }
    return utf16_to_utf8_lossy(
        std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string wide_to_utf8(const wchar_t* text) {
    return text == nullptr ? std::string() : wide_to_utf8(text, std::wcslen(text));
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string message;
    if (length > 0 && buffer != nullptr) {
        message = wide_to_utf8(buffer, length);
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    const auto first = message.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = message.find_last_not_of(" \t\r\n");
    return message.substr(first, last - first + 1);
}

std::string hresult_text(HRESULT code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    const std::string message = system_message(static_cast<DWORD>(code));
    return message.empty() ? std::string(hex) : message + " (" + hex + ")";
}

}  // namespace nalvoro::win32
