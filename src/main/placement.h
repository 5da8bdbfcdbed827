// Where the panel goes and how large it is drawn, on any system: its outer rectangle moved `margin`
// physical pixels in from the right and bottom edges of the work area, and a display scale that
// lets the whole window fit into the work area.
#pragma once

#include <algorithm>

namespace nalvoro {

// Pixels between the panel and the work area's right and bottom edges.
inline constexpr long kPanelMargin = 12;

struct PixelRect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

struct PixelPoint {
    long x = 0;
    long y = 0;
};

// The window's top-left corner: `margin` pixels in from the work area's right and bottom edges.
// A window larger than the work area keeps its top-left corner inside it, so the top bar (with
// the settings and hide buttons) stays on the screen and whatever does not fit is lost at
// the bottom right instead.
constexpr PixelPoint bottom_right_origin(const PixelRect& work, const PixelRect& window,
                                         long margin) {
    const long x = work.right - (window.right - window.left) - margin;
    const long y = work.bottom - (window.bottom - window.top) - margin;
    return {std::max(x, work.left), std::max(y, work.top)};
}

// The smallest scale a panel is drawn at, however small the screen: below it the text would be
// unreadable, and a cut panel is the lesser harm.
inline constexpr float kSmallestFittedScale = 0.5f;

// The display scale for a window of `width_points` x `height_points`: the system's `scale`, or
// less when the window would then not fit into `work` with `margin` pixels on every side (a small
// screen at a large scale, e.g. 1366 x 768 at 150 %). An empty work area keeps the system's scale.
constexpr float fitted_scale(float scale, const PixelRect& work, float width_points,
                             float height_points, long margin) {
    const float room_x = static_cast<float>(work.right - work.left - 2 * margin);
    const float room_y = static_cast<float>(work.bottom - work.top - 2 * margin);
    if (!(scale > 0.0f) || room_x <= 0.0f || room_y <= 0.0f || width_points <= 0.0f ||
        height_points <= 0.0f) {
        return scale;
    }
    const float fit = std::min(room_x / width_points, room_y / height_points);
    if (fit >= scale) {
        return scale;
    }
    return std::max(fit, std::min(scale, kSmallestFittedScale));
}

}  // namespace nalvoro
