// PNG decoding for the window icon and the wordmark, with stb_image (Linux: Debian's libstb;
// Windows: this file holds its implementation, see CMakeLists.txt).
#include <stb/stb_image.h>

#include <climits>

#include "main/framework.h"

namespace nalvoro {

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> png) {
    if (png.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::unexpected("PNG too large");
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width,
                                            &height, &channels, 4);
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        return std::unexpected(std::string("not a PNG picture: ") +
                               (reason != nullptr ? reason : "unknown reason"));
    }
    RgbaImage image{.width = width, .height = height, .pixels = {}};
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return image;
}

}  // namespace nalvoro
