#include "main/placement.h"

#include <gtest/gtest.h>

namespace nalvoro {
namespace {

TEST(BottomRightOrigin, KeepsTheMarginFromTheWorkAreasRightAndBottomEdges) {
    struct Case {
        PixelRect work;
        PixelRect window;
        PixelPoint origin;
    };
    const Case cases[] = {
        // 1920 x 1080 with a 40-pixel taskbar at the bottom; the window 380 x 518 anywhere.
        {{0, 0, 1920, 1040}, {0, 0, 380, 518}, {1528, 510}},
        {{0, 0, 1920, 1040}, {700, 300, 1080, 818}, {1528, 510}},
        // 150 %: 570 x 777 pixels.
        {{0, 0, 2560, 1400}, {0, 0, 570, 777}, {1978, 611}},
        // A taskbar on the left: the window still goes to the right edge.
        {{62, 0, 1920, 1080}, {0, 0, 380, 518}, {1528, 550}},
        // A work area on a monitor left of the primary one has negative coordinates.
        {{-1280, 0, 0, 1024}, {0, 0, 380, 518}, {-392, 494}},
        // Too small for the window: its top-left corner stays in the work area (the top bar
        // stays reachable), also below a taskbar at the top.
        {{0, 0, 1024, 600}, {0, 0, 570, 777}, {442, 0}},
        {{0, 40, 1024, 600}, {0, 0, 570, 777}, {442, 40}},
        {{0, 0, 300, 600}, {0, 0, 380, 518}, {0, 70}},
    };
    for (const Case& c : cases) {
        const PixelPoint origin = bottom_right_origin(c.work, c.window, 12);
        EXPECT_EQ(origin.x, c.origin.x);
        EXPECT_EQ(origin.y, c.origin.y);
    }
}

TEST(FittedScale, ShrinksThePanelOnlyWhereTheSystemsScaleWouldNotFit) {
    struct Case {
        float scale;
        PixelRect work;
        float fitted;
    };
    const Case cases[] = {
        // Room enough: the system's scale.
        {1.0f, {0, 0, 1920, 1040}, 1.0f},
        {1.5f, {0, 0, 1920, 1040}, 1.5f},
        {2.0f, {0, 0, 3840, 2100}, 2.0f},
        // 518 points need 1.5 * 518 + 24 = 801 pixels: a 768-pixel screen at 150 % gets
        // (768 - 40 - 24) / 518 of the height.
        {1.5f, {0, 0, 1366, 728}, (728.0f - 24.0f) / 518.0f},
        {1.0f, {0, 0, 800, 480}, (480.0f - 24.0f) / 518.0f},
        // The width can be the narrow side too.
        {2.0f, {0, 0, 700, 2000}, (700.0f - 24.0f) / 380.0f},
        // Never below the smallest scale, and nothing to fit into keeps the system's.
        {1.0f, {0, 0, 200, 200}, kSmallestFittedScale},
        {0.4f, {0, 0, 100, 100}, 0.4f},
        {1.25f, {0, 0, 0, 0}, 1.25f},
        {1.25f, {0, 0, 20, 1000}, 1.25f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(fitted_scale(c.scale, c.work, 380.0f, 518.0f, 12), c.fitted)
            << c.scale << " in " << c.work.right - c.work.left << "x" << c.work.bottom - c.work.top;
    }
    // What it gives fits: the window at the fitted scale lies in the work area with its margins.
    const PixelRect small{0, 0, 1366, 728};
    const float scale = fitted_scale(1.5f, small, 380.0f, 518.0f, 12);
    EXPECT_LE(518.0f * scale + 24.0f, 728.0f + 0.01f);
}

}  // namespace
}  // namespace nalvoro
