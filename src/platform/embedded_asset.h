// A file embedded in the executable at build time (cmake/Embed.cmake): its name, where its bytes
// start and how many there are. The bytes live as long as the program and are never freed.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace nalvoro {

struct EmbeddedAsset {
    std::string_view name;
    const unsigned char* data;
    std::size_t size;

    std::span<const unsigned char> bytes() const { return {data, size}; }
};

}  // namespace nalvoro
