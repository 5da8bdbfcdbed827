#include "winmic/wide_text.h"

#include "platform/utf.h"

namespace nalvoro {
namespace {

// Strict conversion where possible; otherwise each maximal run of bytes that does not decode is
// replaced, one U+FFFD per byte, which keeps the rest of the text intact.
std::u16string utf16_lossy(std::string_view text) {
    if (auto wide = utf8_to_utf16(text)) {
        return std::move(*wide);
    }
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t taken = 0;
        for (std::size_t length = 1; length <= 4 && i + length <= text.size(); ++length) {
            if (auto unit = utf8_to_utf16(text.substr(i, length))) {
                out += *unit;
                taken = length;
                break;
            }
        }
        if (taken == 0) {
            out += u'\uFFFD';
            taken = 1;
        }
        i += taken;
    }
    return out;
}

}  // namespace

std::u16string to_wide_nul(std::string_view text) {
    std::u16string wide = utf16_lossy(text);
    wide.push_back(u'\0');
    return wide;
}

std::vector<std::uint8_t> wide_nul_bytes(std::string_view text) {
    const std::u16string wide = to_wide_nul(text);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(wide.size() * 2);
    for (const char16_t unit : wide) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

std::u16string wide_until_nul(std::span<const std::uint8_t> bytes) {
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        wide.push_back(unit);
    }
    return wide;
}

}  // namespace nalvoro
