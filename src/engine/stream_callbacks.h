// The three callbacks that connect a live pipeline to the audio devices, and their states.
//
// The device layer calls each callback on its own stream thread, never two calls of the same
// callback at once. The data callbacks take no lock, never block, and allocate only when a
// block is larger than their scratch room (16384 samples from the start); what they observe goes
// into the counters of EngineShared. Each state lives as long as its callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/resampler.h"
#include "engine/sample_ring.h"
#include "engine/shared_state.h"
#include "platform/audio_format.h"

namespace nalvoro {

inline constexpr std::size_t kCallbackScratchRoom = 16384;  // samples reserved per scratch vector

// State of the capture stream's data callback.
struct InputCallbackState {
    std::vector<float> mono;       // scratch: the block mixed down to mono
    std::vector<float> resampled;  // scratch: `mono` at 48 kHz
    SampleProducer ring;           // producer end of the input ring (48000 samples)
    std::shared_ptr<EngineShared> engine;
    std::uint32_t channels;  // of the capture stream, at least 1
    Resampler resampler;     // input rate / 48000, carried from block to block
};

// State of the render stream's data callback.
struct OutputCallbackState {
    std::shared_ptr<EngineShared> engine;
    SampleConsumer ring;     // consumer end of the output ring (capacity = output rate)
    std::uint32_t channels;  // of the render stream, at least 1
    // Samples the ring may run ahead of one callback before it is trimmed: rate / 40 (25 ms).
    std::size_t latency_allowance;
    // One worker hop at the output rate: rate / 100 (10 ms). The ring fills in steps of this.
    std::size_t hop_samples;
    // After the ring ran dry, playing resumes only once it holds one callback (at least one hop)
    // plus this much: rate / 200 (5 ms), so that a hop that comes a little late finds samples
    // still queued instead of causing the next dropout.
    std::size_t refill_cushion;
    // The ring ran dry and has not refilled yet: callbacks play silence meanwhile.
    bool refilling = false;

    // Keeping the queue short. The callback measures how early the worker's hops come before
    // the callback that takes them (the lead) and, per window of one second of played frames,
    // the fewest samples left after a callback. At the end of each window the queue keeps as
    // many whole callbacks as it takes for a hop later than the shortest lead of the last ten
    // windows by `slack_goal_ns` to still find its callback served, never fewer than one, plus
    // `keep_extra`, and sheds the rest: samples beyond that only add latency. A dropout after a
    // whole window doubles the goal, plus 1 ms, and the refill after a dropout waits for as
    // much more as the goal has grown.
    std::int64_t rate;                 // of the render stream, in Hz
    std::int64_t slack_goal_ns;        // 2 ms to start with, at most `slack_goal_limit_ns`
    std::int64_t slack_goal_limit_ns;  // 15 ms
    std::size_t keep_extra;            // rate / 10000: room for the resampler's odd sample
    std::size_t window_frames = 0;     // played in this window so far
    std::size_t window_low = std::numeric_limits<std::size_t>::max();  // fewest left after a take
    std::size_t window_largest_callback = 0;
    std::int64_t window_min_lead_ns = std::numeric_limits<std::int64_t>::max();
    // The shortest lead of each of the last windows that saw a hop, oldest overwritten first.
    std::array<std::int64_t, 10> lead_history{};
    std::size_t lead_windows = 0;  // windows recorded in `lead_history` so far
    std::int64_t previous_callback_ns = 0;
    bool settled = false;  // a whole window played since the start or the last dropout
    // The time source; tests drive it by hand. Must use the clock of `steady_clock_ns`.
    std::function<std::int64_t()> clock = steady_clock_ns;
};

// State of one stream's error callback.
struct StreamErrorContext {
    std::string stream_label;  // "giriş" (capture) or "çıkış" (render)
    std::shared_ptr<EngineShared> engine;
};

// A capture state as a pipeline build makes it: empty scratch with room reserved, a fresh
// resampler from `sample_rate` to 48 kHz. A channel count of 0 is taken as 1.
InputCallbackState make_input_callback_state(SampleProducer ring,
                                             std::shared_ptr<EngineShared> engine,
                                             std::uint32_t channels, std::uint32_t sample_rate);

// A render state as a pipeline build makes it: latency allowance rate / 40 (integer division),
// hop rate / 100, refill cushion rate / 200, not refilling, a slack goal of 2 ms. A channel
// count of 0 is taken as 1.
OutputCallbackState make_output_callback_state(std::shared_ptr<EngineShared> engine,
                                               SampleConsumer ring, std::uint32_t channels,
                                               std::uint32_t sample_rate);

// Capture data callback: mixes the interleaved block down to mono, converts it to 48 kHz and
// pushes it into the input ring; samples that do not fit count in `input_lost_samples`.
void on_capture_data(InputCallbackState& state, std::span<const float> block);

// Render data callback: fills the whole interleaved block from the output ring, the same sample
// on every channel of a frame. Trims the ring first when it runs more than one callback plus the
// allowance ahead (`dropped_samples`); writes silence when it runs dry (`underrun_frames`), and
// after that goes on writing silence until the ring holds one callback (at least one hop) plus
// the refill margin again, so that playing resumes with room for a late hop instead of at the
// edge of the next dropout. Once a window, sheds the samples the hops' timing does not need
// (see OutputCallbackState), counted in `dropped_samples`.
void on_output_data(OutputCallbackState& state, std::span<float> block);

// Error callback of both streams: prints "{label} hatası: {error}" and asks the controller to
// rebuild the pipeline. Stops nothing itself.
void on_stream_error(const StreamErrorContext& context, std::string_view error_text);

}  // namespace nalvoro
