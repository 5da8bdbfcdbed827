#include "engine/stream_callbacks.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>

#include "platform/diagnostics.h"

namespace nalvoro {

InputCallbackState make_input_callback_state(SampleProducer ring,
                                             std::shared_ptr<EngineShared> engine,
                                             std::uint32_t channels, std::uint32_t sample_rate) {
    InputCallbackState state{
        .mono = {},
        .resampled = {},
        .ring = std::move(ring),
        .engine = std::move(engine),
        .channels = std::max<std::uint32_t>(channels, 1),
        .resampler = Resampler(static_cast<double>(sample_rate) / static_cast<double>(kSampleRate)),
    };
    state.mono.reserve(kCallbackScratchRoom);
    state.resampled.reserve(kCallbackScratchRoom);
    return state;
}

OutputCallbackState make_output_callback_state(std::shared_ptr<EngineShared> engine,
                                               SampleConsumer ring, std::uint32_t channels,
                                               std::uint32_t sample_rate) {
    const std::size_t allowance = sample_rate / 25;
    return OutputCallbackState{
        .engine = std::move(engine),
        .ring = std::move(ring),
        .channels = std::max<std::uint32_t>(channels, 1),
        .latency_allowance = allowance,
        .rate = sample_rate,
        .hop_samples = sample_rate / 100,
        .margin_limit = allowance / 2,
        .base_margin = sample_rate / 200,
        .margin = sample_rate / 200,
    };
}

void on_capture_data(InputCallbackState& state, std::span<const float> block) {
    const std::size_t channels = std::max<std::uint32_t>(state.channels, 1);
    const float divisor = static_cast<float>(channels);

    // Mix down; a short last group is still divided by the full channel count.
    state.mono.clear();
    for (std::size_t start = 0; start < block.size(); start += channels) {
        const std::size_t end = std::min(start + channels, block.size());
        float sum = 0.0f;
        for (std::size_t i = start; i < end; ++i) {
            sum += block[i];
        }
        state.mono.push_back(sum / divisor);
    }

    state.resampled.clear();
    resample(state.resampler, state.mono, state.resampled);

    const std::size_t pushed = state.ring.push(state.resampled);
    state.engine->input_lost_samples.fetch_add(state.resampled.size() - pushed,
                                               std::memory_order_relaxed);
}

namespace {

constexpr std::size_t kQuietSeconds = 60;  // without a dropout, after which the margin resets

void start_window(OutputCallbackState& state) {
    state.window_frames = 0;
    state.window_low = std::numeric_limits<std::size_t>::max();
    state.window_smallest_callback = std::numeric_limits<std::size_t>::max();
}

// A callback that found fewer samples than it needed. The late samples will stand `missing`
// higher in the queue once they come; the margin keeps that cover. Dropouts in the first second
// belong to the streams' start (a first request of a whole playback buffer, say): they teach
// nothing about the hops' timing, and playing waits for the margin to be queued.
void after_dropout(OutputCallbackState& state, std::size_t missing) {
    if (state.elapsed_frames >= state.rate) {
        state.margin = std::min(state.margin + missing, state.margin_limit);
    } else {
        state.refilling = true;
    }
    state.quiet_frames = 0;
    start_window(state);
}

// The end of a window: the base from the callbacks' size, the low point into the history, and
// what stood above the margin all through the history shed. Less than a millisecond over is not
// worth a cut.
void end_window(OutputCallbackState& state) {
    const std::size_t one_late_hop = std::min(state.window_smallest_callback, state.hop_samples);
    state.base_margin = std::min(std::max(state.rate / 200, one_late_hop), state.margin_limit);
    state.margin = std::max(state.margin, state.base_margin);

    auto& history = state.low_history;
    const std::size_t low = state.window_low;
    const std::size_t floor = low > state.hop_samples ? low - state.hop_samples : 0;
    for (std::size_t& older : history) {
        older = std::max(older, floor);
    }
    history[state.low_history_next] = low;
    state.low_history_next = (state.low_history_next + 1) % history.size();
    const std::size_t least = *std::min_element(history.begin(), history.end());
    if (least > state.margin + state.rate / 1000) {
        const std::size_t dropped = state.ring.discard(least - state.margin);
        state.engine->dropped_samples.fetch_add(dropped, std::memory_order_relaxed);
        for (std::size_t& older : history) {
            older -= dropped;  // never below zero: each was at least `least`
        }
    }
    start_window(state);
}

// A callback that played in full: follows the low point of the queue and the callbacks' size.
void after_full_callback(OutputCallbackState& state, std::size_t frames) {
    state.quiet_frames += frames;
    if (state.quiet_frames >= kQuietSeconds * state.rate) {
        state.margin = state.base_margin;
        state.quiet_frames = 0;
    }
    state.window_low = std::min(state.window_low, state.ring.queued());
    state.window_smallest_callback = std::min(state.window_smallest_callback, frames);
    state.window_frames += frames;
    if (state.window_frames >= state.rate) {
        end_window(state);
    }
}

}  // namespace

void on_output_data(OutputCallbackState& state, std::span<float> block) {
    const std::size_t channels = std::max<std::uint32_t>(state.channels, 1);
    const std::size_t frames = block.size() / channels;
    raise_atomic_maximum(state.engine->max_period_frames, frames);

    // Keep latency bounded: when the ring runs more than one callback plus the allowance ahead,
    // cut it back to one callback plus half the allowance, oldest samples first.
    const std::size_t queued = state.ring.queued();
    if (queued > frames + state.latency_allowance) {
        const std::size_t dropped =
            state.ring.discard(queued - (frames + state.latency_allowance / 2));
        state.engine->dropped_samples.fetch_add(dropped, std::memory_order_relaxed);
    }

    // The start's refill ends with the margin queued (which the trim above never cuts into: it
    // leaves half the allowance, the margin's limit), or with the first second.
    const std::size_t groups = (block.size() + channels - 1) / channels;
    if (state.refilling &&
        (state.ring.queued() >= groups + state.margin || state.elapsed_frames >= state.rate)) {
        state.refilling = false;
    }

    // One ring sample per group of `channels` (a short last group included). Take them into the
    // front of the block, then spread each over its group from the back, so that no group is
    // overwritten before it is read (group g's values land at g * channels >= g).
    const std::size_t taken = state.refilling ? 0 : state.ring.take(block.first(groups));
    for (std::size_t g = groups; g-- > 0;) {
        const float value = g < taken ? block[g] : 0.0f;
        const std::size_t start = g * channels;
        const std::size_t end = std::min(start + channels, block.size());
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(start),
                  block.begin() + static_cast<std::ptrdiff_t>(end), value);
    }
    state.engine->underrun_frames.fetch_add(groups - taken, std::memory_order_relaxed);
    if (taken < groups) {
        after_dropout(state, groups - taken);
    } else {
        after_full_callback(state, groups);
    }
    state.elapsed_frames = std::min(state.elapsed_frames + groups, state.rate);
}

void on_stream_error(const StreamErrorContext& context, std::string_view error_text) {
    std::string line = context.stream_label + " hatası: ";
    line += error_text;
    print_diagnostic(line);
    context.engine->restart_requested.store(true, std::memory_order_relaxed);
}

}  // namespace nalvoro
