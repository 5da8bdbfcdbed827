#include "engine/resampler.h"

#include <cstddef>

namespace nalvoro {

void resample(Resampler& resampler, std::span<const float> input, std::vector<float>& output) {
    if (resampler.ratio == 1.0) {
        output.insert(output.end(), input.begin(), input.end());
        return;
    }
    // A zero or negative ratio (a device reporting a rate of 0) would append forever.
    if (!(resampler.ratio > 0.0)) {
        return;
    }
    const double n = static_cast<double>(input.size());
    double position = resampler.position;
    // Position p interpolates between the sample before index floor(p) and the one at it; index
    // 0 reaches back to the previous block's last sample.
    while (position + 1.0 <= n) {
        const std::size_t i = position > 0.0 ? static_cast<std::size_t>(position) : 0;
        const float frac = static_cast<float>(position - static_cast<double>(i));
        const float previous = i == 0 ? resampler.last_sample : input[i - 1];
        const float current = input[i];
        output.push_back((current - previous) * frac + previous);
        position += resampler.ratio;
    }
    resampler.position = position - n;
    if (!input.empty()) {
        resampler.last_sample = input.back();
    }
}

}  // namespace nalvoro
