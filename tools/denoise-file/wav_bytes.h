// Little-endian fields and chunk ids of RIFF/WAVE files, for the whole-file and the streamed
// readers and writers.
#pragma once

#include <cstdint>
#include <string>

namespace nalvoro::wav {

inline std::uint16_t read_le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t read_le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A four-byte chunk id as printable text, for messages ('?' for anything else).
inline std::string chunk_name(const unsigned char* id) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id[i]);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return name;
}

}  // namespace nalvoro::wav
