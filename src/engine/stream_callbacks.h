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
//
// The callback plays whatever is queued and writes silence only for what is missing, so a hop
// that comes late costs no more silence than its lateness (plus the rest of one callback), and
// sound resumes with the first callback after it arrives. Only in the stream's first second,
// which is silence to begin with, does a dropout hold playing back until the ring holds the
// callback plus the margin, so that the stream starts with cover for a late hop; after that
// second nothing is ever held back, so nothing can wait for a level the ring never reaches.
//
// Latency is kept down by the margin: the fewest samples the queue keeps after a callback. Its
// base is what covers one late hop: the next callback's worth (at most a hop's, since a larger
// callback is also fed by the hops that come before it), and never less than 5 ms. A dropout
// inserts silence, and the late samples then stand that much higher in the queue; the margin
// grows by the same amount (up to half the allowance, which is what the trim leaves), so the
// queue keeps that cover. After a minute without a dropout the margin returns to its base.
//
// Once a second, the queue is cut back to the margin when its low point after a callback stood
// more than a millisecond above it all through the last minute. A minute, not a second, because
// the low point also depends on where the callbacks fall against the hops, which can take long
// to come round; a second that sees the low point rise lifts the older ones to at most one hop
// below it, since that is all the fall of the callbacks can move it. Above everything, the trim
// keeps the queue within one callback plus the latency allowance.
struct OutputCallbackState {
    std::shared_ptr<EngineShared> engine;
    SampleConsumer ring;     // consumer end of the output ring (capacity = output rate)
    std::uint32_t channels;  // of the render stream, at least 1
    // Samples the ring may run ahead of one callback before it is trimmed: rate / 25 (40 ms),
    // room for a margin of up to 20 ms on top of the hop that may just have come.
    std::size_t latency_allowance;
    std::size_t rate;               // of the render stream, in Hz
    std::size_t hop_samples;        // rate / 100: the ring fills in steps of one hop
    std::size_t margin_limit;       // half the allowance
    std::size_t base_margin;        // rate / 200 until a window has shown the callbacks' size
    std::size_t margin;             // base_margin .. margin_limit
    std::size_t window_frames = 0;  // played without a dropout in this window so far
    std::size_t window_low = std::numeric_limits<std::size_t>::max();  // fewest left after a take
    std::size_t window_smallest_callback = std::numeric_limits<std::size_t>::max();
    // The low points of the last windows (the oldest overwritten first), less what was shed
    // since; zero stands for a window not seen yet.
    std::array<std::size_t, 60> low_history{};
    std::size_t low_history_next = 0;
    std::size_t quiet_frames = 0;    // played since the last dropout (or the last margin reset)
    std::size_t elapsed_frames = 0;  // asked for since the stream started, up to one second
    bool refilling = false;          // the start's dropout: silent until the margin is queued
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

// A render state as a pipeline build makes it: latency allowance rate / 25 (integer division),
// the margin at a base of rate / 200. A channel count of 0 is taken as 1.
OutputCallbackState make_output_callback_state(std::shared_ptr<EngineShared> engine,
                                               SampleConsumer ring, std::uint32_t channels,
                                               std::uint32_t sample_rate);

// Capture data callback: mixes the interleaved block down to mono, converts it to 48 kHz and
// pushes it into the input ring; samples that do not fit count in `input_lost_samples`.
void on_capture_data(InputCallbackState& state, std::span<const float> block);

// Render data callback: fills the whole interleaved block from the output ring, the same sample
// on every channel of a frame. Trims the ring first when it runs more than one callback plus the
// allowance ahead (`dropped_samples`); writes silence for what is missing when it runs dry
// (`underrun_frames`). Once a second, sheds what stands above the margin (see
// OutputCallbackState), counted in `dropped_samples`.
void on_output_data(OutputCallbackState& state, std::span<float> block);

// Error callback of both streams: prints "{label} hatası: {error}" and asks the controller to
// rebuild the pipeline. Stops nothing itself.
void on_stream_error(const StreamErrorContext& context, std::string_view error_text);

}  // namespace nalvoro
