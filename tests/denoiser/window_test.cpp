#include "denoiser/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace nalvoro {
namespace {

TEST(VorbisWindow, FollowsTheFormulaToFloatPrecision) {
    const auto w = vorbis_window();
    for (std::size_t n = 0; n < kWindowSize; ++n) {
        const double s = std::sin(std::numbers::pi * (static_cast<double>(n) + 0.5) / 960.0);
        const double exact = std::sin(std::numbers::pi / 2.0 * s * s);
        ASSERT_NEAR(w[n], exact, 1e-6) << n;
    }
}

TEST(VorbisWindow, SymmetricAndPowerComplementaryAtHalfItsLength) {
    const auto w = vorbis_window();
    for (std::size_t n = 0; n < kWindowSize / 2; ++n) {
        ASSERT_NEAR(w[n], w[kWindowSize - 1 - n], 1e-6f) << n;
        const float sum = w[n] * w[n] + w[n + 480] * w[n + 480];
        ASSERT_NEAR(sum, 1.0f, 1e-6f) << n;
    }
}

}  // namespace
}  // namespace nalvoro
