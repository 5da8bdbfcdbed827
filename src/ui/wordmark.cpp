#include "ui/wordmark.h"

#include "embedded/nalvoro_wordmark.h"

namespace nalvoro::ui {

std::span<const unsigned char> wordmark_png(float display_scale) {
    if (display_scale > 2.0f) {
        return embedded::wordmark_3x().bytes();
    }
    return display_scale > 1.0f ? embedded::wordmark_2x().bytes() : embedded::wordmark_1x().bytes();
}

}  // namespace nalvoro::ui
