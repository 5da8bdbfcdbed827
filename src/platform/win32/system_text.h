// Texts of the Windows system for the Windows adapters. Include only from win32/ sources.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace nalvoro::win32 {

// UTF-16 from the system as UTF-8; unpaired surrogates become U+FFFD. Null gives "".
std::string wide_to_utf8(const wchar_t* text);
std::string wide_to_utf8(const wchar_t* text, std::size_t length);

// The system's message for an error or HRESULT code, without surrounding white space; empty when
// the system has none.
std::string system_message(DWORD code);

// "message (0xXXXXXXXX)", or "0xXXXXXXXX" alone when the system has no message for the code.
std::string hresult_text(HRESULT code);

}  // namespace nalvoro::win32
