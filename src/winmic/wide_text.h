// UTF-16 forms of texts as the Windows calls of this subsystem take and give them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nalvoro {

// The UTF-16 code units of `text` followed by one NUL unit (the form SetDefaultEndpoint takes).
// Texts here are UTF-8; a byte that is not part of a valid sequence becomes U+FFFD.
std::u16string to_wide_nul(std::string_view text);

// The UTF-16LE bytes of `text` followed by two zero bytes (a registry string value).
std::vector<std::uint8_t> wide_nul_bytes(std::string_view text);

// The UTF-16 code units read as little-endian byte pairs from `bytes`, up to the first zero unit
// or the end of the buffer (an odd last byte is ignored).
std::u16string wide_until_nul(std::span<const std::uint8_t> bytes);

}  // namespace nalvoro
