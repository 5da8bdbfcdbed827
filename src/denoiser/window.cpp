#include "denoiser/window.h"

#include <cmath>

namespace nalvoro {

std::array<float, kWindowSize> vorbis_window() {
    // pi/2 rounded to a 32-bit float.
    constexpr float kHalfPi = 1.5707964f;
    constexpr float kHalfSize = static_cast<float>(kWindowSize / 2);
    std::array<float, kWindowSize> w{};
    for (std::size_t n = 0; n < kWindowSize; ++n) {
        // The product first, then the division: the order fixes the rounding.
        const float x = (static_cast<float>(n) + 0.5f) * kHalfPi / kHalfSize;
        const float s = std::sin(x);
        w[n] = std::sin(s * (s * kHalfPi));
    }
    return w;
}

}  // namespace nalvoro
