// Biquad: one second-order IIR section in transposed direct form II, 32-bit floats.
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). A plain value: the state starts at
// zero and is carried from call to call for as long as the owner keeps the section.
#pragma once

namespace nalvoro {

struct Biquad {
    float a1 = 0.0f;  // feedback coefficient of z^-1 (a0 is normalised to 1)
    float a2 = 0.0f;  // feedback coefficient of z^-2
    float z1 = 0.0f;  // state
    float z2 = 0.0f;  // state
    float b0 = 1.0f;  // feed-forward coefficients
    float b1 = 0.0f;
    float b2 = 0.0f;

    // One step: filters x and returns the output sample. The order of operations is fixed so
    // results are reproducible bit for bit.
    float process(float x) {
        const float y = b0 * x + z1;
        z1 = (b1 * x - a1 * y) + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// A section with the given coefficients and zero state.
constexpr Biquad make_biquad(float b0, float b1, float b2, float a1, float a2) {
    return Biquad{a1, a2, 0.0f, 0.0f, b0, b1, b2};
}

}  // namespace nalvoro
