// UTF-8 / UTF-16 conversions shared by every platform adapter. "Strict" conversions refuse
// malformed input (an unpaired surrogate, an invalid UTF-8 sequence); "lossy" ones put U+FFFD
// in place of each bad unit, which is how names read from the system are shown.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nalvoro {

bool is_valid_utf8(std::string_view text);

// Decodes the UTF-8 sequence at the start of `text`: its code point, with `length` set to the
// bytes it takes; absent when it is not a valid shortest-form sequence (or `text` is empty).
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& length);

// Appends the UTF-8 form of `cp` (a Unicode scalar value) to `out`.
void append_utf8(std::string& out, char32_t cp);

// `text` without the characters of Unicode's White_Space property at either end (not only
// ASCII blanks: also no-break spaces, the em space, the ideographic space...).
std::string_view trim_unicode_white_space(std::string_view text);

// Refuses text that is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// Refuses unpaired surrogates.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);

// Each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// The UTF-8 text of a path, for messages (string() would go through the Windows ANSI code page
// and may throw).
std::string path_text(const std::filesystem::path& path);

}  // namespace nalvoro
