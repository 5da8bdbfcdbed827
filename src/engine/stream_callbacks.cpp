#include "engine/stream_callbacks.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>

#include "platform/diagnostics.h"

namespace nalvoro {

namespace {
constexpr std::int64_t kStartSlackGoalNs = 2'000'000;
}  // namespace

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
    return OutputCallbackState{
        .engine = std::move(engine),
        .ring = std::move(ring),
        .channels = std::max<std::uint32_t>(channels, 1),
        .latency_allowance = sample_rate / 40,
        .hop_samples = sample_rate / 100,
        .refill_cushion = sample_rate / 200,
        .rate = std::max<std::int64_t>(sample_rate, 1),
        .slack_goal_ns = kStartSlackGoalNs,
        .slack_goal_limit_ns = 15'000'000,
        .keep_extra = sample_rate / 10000,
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

void start_window(OutputCallbackState& state) {
    state.window_frames = 0;
    state.window_low = std::numeric_limits<std::size_t>::max();
    state.window_largest_callback = 0;
    state.window_min_lead_ns = std::numeric_limits<std::int64_t>::max();
}

// How early the last hop came: measured at the first callback after each push.
void note_hop_lead(OutputCallbackState& state) {
    const std::int64_t now = state.clock();
    const std::int64_t pushed_at =
        state.engine->output_pushed_at_ns.load(std::memory_order_relaxed);
    if (state.previous_callback_ns != 0 && pushed_at > state.previous_callback_ns) {
        state.window_min_lead_ns = std::min(state.window_min_lead_ns, now - pushed_at);
    }
    state.previous_callback_ns = now;
}

// After a callback that played in full. At the end of a window, keeps the whole callbacks the
// goal needs beyond the hops' shortest lead (a hop that misses its callback by less than one
// callback's time is covered by one callback queued ahead) and drops the older samples above.
void follow_window(OutputCallbackState& state, std::size_t frames) {
    state.window_low = std::min(state.window_low, state.ring.queued());
    state.window_largest_callback = std::max(state.window_largest_callback, frames);
    state.window_frames += frames;
    if (state.window_frames < static_cast<std::size_t>(state.rate)) {
        return;
    }
    state.settled = true;
    if (state.window_min_lead_ns != std::numeric_limits<std::int64_t>::max()) {
        auto& history = state.lead_history;
        history[state.lead_windows % history.size()] = state.window_min_lead_ns;
        state.lead_windows += 1;
        const std::size_t known = std::min(state.lead_windows, history.size());
        const std::int64_t lead = *std::min_element(history.begin(), history.begin() + known);

        const std::size_t callback = state.window_largest_callback;
        const std::int64_t callback_ns = std::max<std::int64_t>(
            static_cast<std::int64_t>(callback) * 1'000'000'000 / state.rate, 1);
        const std::int64_t short_by = state.slack_goal_ns - lead;
        std::size_t callbacks =
            short_by <= 0 ? 0
                          : static_cast<std::size_t>((short_by + callback_ns - 1) / callback_ns);
        // One callback always stays queued: hops come late by several milliseconds now and
        // then even on an idle machine, more often than any window would show.
        callbacks = std::max<std::size_t>(callbacks, 1);
        const std::size_t keep = callbacks * callback + state.keep_extra;
        // Less than a millisecond over is not worth a cut in the sound.
        if (state.window_low > keep + static_cast<std::size_t>(state.rate / 1000)) {
            const std::size_t dropped = state.ring.discard(state.window_low - keep);
            state.engine->dropped_samples.fetch_add(dropped, std::memory_order_relaxed);
        }
    }
    start_window(state);
}

// Samples for the time the slack goal grew by since the start: a refill after repeated
// dropouts waits for that much more.
std::size_t goal_growth(const OutputCallbackState& state) {
    const std::int64_t grown_ns = state.slack_goal_ns - kStartSlackGoalNs;
    return static_cast<std::size_t>(std::max<std::int64_t>(grown_ns, 0) * state.rate /
                                    1'000'000'000);
}

// The first silent callback of a dropout. Dropouts before a whole window played belong to the
// streams' start; one after it means hops come later than the goal allowed for.
void on_dropout(OutputCallbackState& state) {
    if (state.settled) {
        state.slack_goal_ns =
            std::min(2 * state.slack_goal_ns + 1'000'000, state.slack_goal_limit_ns);
        state.settled = false;
    }
    start_window(state);
}

}  // namespace

void on_output_data(OutputCallbackState& state, std::span<float> block) {
    const std::size_t channels = std::max<std::uint32_t>(state.channels, 1);
    const std::size_t frames = block.size() / channels;
    raise_atomic_maximum(state.engine->max_period_frames, frames);
    note_hop_lead(state);

    // Keep latency bounded: when the ring runs more than one callback plus the allowance ahead,
    // cut it back to one callback plus half the allowance, oldest samples first.
    const std::size_t queued = state.ring.queued();
    if (queued > frames + state.latency_allowance) {
        const std::size_t dropped =
            state.ring.discard(queued - (frames + state.latency_allowance / 2));
        state.engine->dropped_samples.fetch_add(dropped, std::memory_order_relaxed);
    }

    // After a dropout, stay silent until the ring holds one callback (at least one hop) plus the
    // cushion. Resuming as soon as anything is queued would play at zero margin, where every hop
    // that comes a little late is another dropout.
    const std::size_t groups = (block.size() + channels - 1) / channels;
    if (state.refilling && state.ring.queued() >= std::max(groups, state.hop_samples) +
                                                      state.refill_cushion + goal_growth(state)) {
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
    if (taken < groups) {
        if (!state.refilling) {
            on_dropout(state);
        }
        state.refilling = true;
    } else {
        follow_window(state, groups);
    }
    state.engine->underrun_frames.fetch_add(groups - taken, std::memory_order_relaxed);
}

void on_stream_error(const StreamErrorContext& context, std::string_view error_text) {
    std::string line = context.stream_label + " hatası: ";
    line += error_text;
    print_diagnostic(line);
    context.engine->restart_requested.store(true, std::memory_order_relaxed);
}

}  // namespace nalvoro
