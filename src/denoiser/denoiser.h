// The streaming neural denoiser: a short-time spectral process at 48 kHz around an ONNX model.
//
// Each 480-sample hop completes a 960-sample frame; the Vorbis-windowed frame is transformed to
// 481 bins, the model turns that spectrum and its recurrent state into an enhanced spectrum and
// the next state, and the result is transformed back, windowed again and overlap-added. The
// output therefore lags the input by exactly one hop.
//
// Threading: a Denoiser belongs to one thread (the worker); nothing in it is shared or locked.
// Creating one may run on any thread; the runtime's process-wide pieces are set up once, safely.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "denoiser/window.h"

struct OrtSession;
struct OrtValue;
struct OrtMemoryInfo;

namespace nalvoro {

// The transform covers one window; a real transform of that length has one bin more than a hop.
inline constexpr std::size_t kFrameSize = kWindowSize, kBinCount = kFrameSize / 2 + 1;

namespace detail {
struct SessionRelease {
    void operator()(OrtSession* session) const;
};
struct ValueRelease {
    void operator()(OrtValue* value) const;
};
struct MemoryInfoRelease {
    void operator()(OrtMemoryInfo* info) const;
};
}  // namespace detail

// The inference session with the model's input and output names in model order. Runs pass the
// names back but never compare them: inputs and outputs are bound by position.
struct ModelSession {
    std::unique_ptr<OrtSession, detail::SessionRelease> session;
    std::vector<std::string> input_names;
    std::vector<std::string> output_names;
};

class Denoiser;

// A ready denoiser over the model embedded in the executable.
std::expected<Denoiser, std::string> create_denoiser();

// The same over the given model bytes, which must outlive the Denoiser (tests and tools).
// Fails with the runtime's message, or with a text naming the metadata entry that is missing,
// malformed or too small; whatever was created before the failure is released.
std::expected<Denoiser, std::string> create_denoiser_from_model(
    std::span<const unsigned char> model);

// How a pipeline gets its denoiser: create_denoiser in the program; tests and tools hand in other
// models the same way. Copyable, as the controller gives each new worker a copy.
using DenoiserLoader = std::function<std::expected<Denoiser, std::string>()>;

// Turns one hop of 480 samples into 480 denoised samples, one hop late: hop k's output is built
// from hops k - 1 and k. On failure `out` is untouched and the caller passes the hop on itself;
// the frame has advanced, the overlap is kept, and when the model's output was unusable
// ("model output not finite; state reset") the recurrent state is back at its initial value.
// Allocates no buffer of its own; only the runtime's per-run objects come and go.
std::expected<void, std::string> denoise_hop(Denoiser& denoiser,
                                             std::span<const float, kHopSize> hop,
                                             std::span<float, kHopSize> out);

class Denoiser {
  public:
    Denoiser(Denoiser&&) noexcept;
    Denoiser& operator=(Denoiser&&) noexcept;
    Denoiser(const Denoiser&) = delete;
    Denoiser& operator=(const Denoiser&) = delete;
    ~Denoiser();

    // The recurrent state that the next hop hands to the model.
    std::span<const float> state() const { return state_; }
    // The state built from the model's metadata; a bad model output puts `state` back to it.
    std::span<const float> initial_state() const { return initial_state_; }

  private:
    // The window, the frame, the overlap and the transform plans (kissfft's types stay out of
    // this header).
    struct Transform;

    Denoiser();
    friend std::expected<Denoiser, std::string> create_denoiser_from_model(
        std::span<const unsigned char> model);
    friend std::expected<void, std::string> denoise_hop(Denoiser& denoiser,
                                                        std::span<const float, kHopSize> hop,
                                                        std::span<float, kHopSize> out);

    ModelSession model_session_;
    // Decided at load from what the model declares. `unfit_`: why every hop fails (the model has
    // fewer than two inputs or outputs), empty when it can run. `state_in_place_`: the model
    // declares output 1 as exactly the state's shape, so the runtime writes it into next_state_.
    std::string unfit_;
    bool state_in_place_ = false;
    std::vector<float> state_;          // input 1 of every run, replaced by output 1
    std::vector<float> next_state_;     // output 1 lands here when in place; then the two swap
    std::vector<float> initial_state_;  // from the metadata; restored after a bad output
    std::unique_ptr<Transform> transform_;
    // The runtime's views of the transform's model input, state_ and next_state_, made once at
    // load; the two state views swap with their buffers.
    std::unique_ptr<OrtMemoryInfo, detail::MemoryInfoRelease> tensor_memory_;
    std::unique_ptr<OrtValue, detail::ValueRelease> spec_value_;
    std::unique_ptr<OrtValue, detail::ValueRelease> state_value_;
    std::unique_ptr<OrtValue, detail::ValueRelease> next_state_value_;
};

}  // namespace nalvoro
