#include "ui/wordmark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace nalvoro::ui {
namespace {

struct PngSize {
    std::uint32_t width;
    std::uint32_t height;
};

// Width and height from a PNG's header chunk (big-endian at bytes 16 and 20).
PngSize png_size(std::span<const unsigned char> png) {
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
               std::uint32_t{png[at + 2]} << 8 | std::uint32_t{png[at + 3]};
    };
    return {be32(16), be32(20)};
}

TEST(Wordmark, EachScaleGetsAPngThirtyPointsHighWithTheViewBoxAspect) {
    const struct {
        float scale;
        std::uint32_t height;
    } cases[] = {{0.75f, 30}, {1.0f, 30}, {1.25f, 60}, {2.0f, 60}, {2.5f, 90}, {3.0f, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const std::span<const unsigned char> png = wordmark_png(c.scale);
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ((std::string_view(reinterpret_cast<const char*>(png.data()) + 1, 3)), "PNG");
        const PngSize size = png_size(png);
        EXPECT_EQ(size.height, c.height);
        // The view box is 6921 x 2045; rsvg-convert rounds the width to whole pixels.
        EXPECT_NEAR(size.width, c.height * 6921.0 / 2045.0, 1.0);
    }
}

}  // namespace
}  // namespace nalvoro::ui
