#include "platform/utf.h"

#include <cstdint>

namespace nalvoro {
namespace {

// The code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the sequence at text[i] and advances i past it.
std::optional<char32_t> decode_at(std::string_view text, std::size_t& i) {
    std::size_t length = 0;
    const auto cp = decode_utf8(text.substr(i), length);
    if (cp) {
        i += length;
    }
    return cp;
}

// Converts UTF-16; an unpaired surrogate gives `bad` when set, else fails.
std::optional<std::string> from_utf16(std::u16string_view text, std::optional<char32_t> bad) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (!bad) {
                return std::nullopt;
            }
            cp = *bad;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& length) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    std::size_t n = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < n) {
        return std::nullopt;  // truncated sequence
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        if ((b & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    length = n;
    return cp;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    for (;;) {
        std::size_t n = 0;
        const auto cp = decode_utf8(text, n);
        if (!cp || !is_unicode_white_space(*cp)) {
            break;
        }
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last sequence.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t n = 0;
        const auto cp = decode_utf8(text.substr(start), n);
        if (!cp || start + n != text.size() || !is_unicode_white_space(*cp)) {
            break;
        }
        text.remove_suffix(n);
    }
    return text;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!decode_at(text, i)) {
            return false;
        }
    }
    return true;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = decode_at(text, i);
        if (!cp) {
            return std::nullopt;
        }
        if (*cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((*cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((*cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(*cp);
        }
    }
    return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) {
    return from_utf16(text, std::nullopt);
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    return *from_utf16(text, U'\uFFFD');
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace nalvoro
