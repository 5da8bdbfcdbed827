// Resampler: linear interpolation of a mono f32 stream from one rate to another, block by block,
// continuous across blocks. Whenever the ratio is not exactly 1 the output lags the input by one
// input sample (the first output is the initial `last_sample`, 0). One instance per thread.
#pragma once

#include <span>
#include <vector>

namespace nalvoro {

struct Resampler {
    // `ratio` = input rate / output rate, computed in double precision from the integer rates.
    explicit Resampler(double input_per_output) : ratio(input_per_output) {}

    double ratio;           // input samples advanced per output sample; never changes
    double position = 0.0;  // read position of the next output, from the next block's first sample
    float last_sample = 0.0f;  // last input sample of the previous non-empty block
};

// Appends `input` converted to the output rate to the end of `output` (which it does not empty).
// Allocates only when `output` lacks room. A ratio that is not above zero could never advance,
// so such a resampler appends nothing.
void resample(Resampler& resampler, std::span<const float> input, std::vector<float>& output);

}  // namespace nalvoro
