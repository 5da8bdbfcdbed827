// The render callback against seeded timelines of hours: the real on_output_data and the real
// ring, a clock of our own, hops whose lateness follows several shapes, callbacks of many sizes
// at 44.1 and 48 kHz. Every sample carries its sequence number, so a loss, a repeat or a
// reordering shows, and every run checks:
//   (a) silence is written only while the ring is empty, so sound resumes with the first
//       callback after a late hop arrives;
//   (b) the silence of one dropout is at most the lateness of the hop it waited for plus one
//       callback;
//   (c) the queue stays bounded, and on average within the margin's limit plus one hop;
//   (d) after a quiet minute the margin is back at its base and the queue's low point with it;
// and that every sample is played in order except those the drop counter counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/resampler.h"
#include "engine/sample_ring.h"
#include "engine/stream_callbacks.h"

namespace nalvoro {
namespace {

constexpr std::int64_t kMs = 1'000'000;  // nanoseconds
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::int64_t kHopPeriod = 10 * kMs;
constexpr float kPrefill = -1.0f;         // the pipeline's 10 ms of start silence, told apart
constexpr std::uint64_t kWrap = 1 << 23;  // sequence numbers stay exact in a float

enum class Shape {
    on_time,         // every hop at its time
    jitter,          // every hop a little late: |N(0, 1.5 ms)|, at most 6 ms
    rare_stalls,     // about every two minutes the worker stalls for 20 to 300 ms
    bursts,          // about every 30 s, 5 to 20 hops in a row each 5 to 15 ms late
    capture_blocks,  // the capture side delivers 20 ms at a time: every other hop 10 ms late
    mixed,           // jitter, stalls and bursts together
};

const char* shape_name(Shape shape) {
    switch (shape) {
        case Shape::on_time:
            return "on time";
        case Shape::jitter:
            return "jitter";
        case Shape::rare_stalls:
            return "rare stalls";
        case Shape::bursts:
            return "bursts";
        case Shape::capture_blocks:
            return "capture blocks";
        case Shape::mixed:
            return "mixed";
    }
    return "?";
}

// When each hop is pushed: its nominal time plus a lateness drawn for the shape. Pushes keep
// their order (a hop waits for the one before it), and after `quiet_from` every hop is on time.
class HopSchedule {
  public:
    HopSchedule(Shape shape, std::uint64_t seed, std::int64_t phase, std::int64_t quiet_from)
        : shape_(shape), random_(seed), phase_(phase), quiet_from_(quiet_from) {}

    std::int64_t nominal(std::uint64_t k) const {
        return phase_ + static_cast<std::int64_t>(k) * kHopPeriod;
    }

    // Push time of hop k; called for k = 0, 1, 2, ... in order.
    std::int64_t push_time(std::uint64_t k) {
        const std::int64_t at = nominal(k);
        std::int64_t late = at >= quiet_from_ ? 0 : lateness(k, at);
        last_push_ = std::max(last_push_, at + late);
        return last_push_;
    }

  private:
    std::int64_t lateness(std::uint64_t k, std::int64_t at) {
        std::int64_t late = 0;
        const bool jitter = shape_ == Shape::jitter || shape_ == Shape::mixed;
        const bool stalls = shape_ == Shape::rare_stalls || shape_ == Shape::mixed;
        const bool bursts = shape_ == Shape::bursts || shape_ == Shape::mixed;
        if (jitter) {
            std::normal_distribution<double> spread(0.0, 1.5);
            late = std::min<std::int64_t>(
                static_cast<std::int64_t>(std::abs(spread(random_)) * kMs), 6 * kMs);
        }
        if (shape_ == Shape::capture_blocks && k % 2 == 0) {
            late = kHopPeriod;
        }
        if (stalls) {
            if (at < stall_end_) {
                late = std::max(late, stall_end_ - at);
            } else if (chance(1.0 / 12000)) {
                stall_end_ =
                    at + std::uniform_int_distribution<std::int64_t>(20, 300)(random_) * kMs;
                late = std::max(late, stall_end_ - at);
            }
        }
        if (bursts) {
            if (burst_left_ == 0 && chance(1.0 / 3000)) {
                burst_left_ = std::uniform_int_distribution<int>(5, 20)(random_);
            }
            if (burst_left_ > 0) {
                --burst_left_;
                late = std::max(late,
                                std::uniform_int_distribution<std::int64_t>(5, 15)(random_) * kMs);
            }
        }
        return late;
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }

    Shape shape_;
    std::mt19937_64 random_;
    std::int64_t phase_;
    std::int64_t quiet_from_;
    std::int64_t last_push_ = 0;
    std::int64_t stall_end_ = 0;
    int burst_left_ = 0;
};

struct TimelineCase {
    std::uint32_t rate;
    std::size_t callback;  // frames per render callback
    Shape shape;
    std::int64_t length;  // simulated time, the last 70 s of it on time
    std::uint64_t seed;
};

struct TimelineResult {
    std::uint64_t dropouts = 0;            // callbacks that wrote silence, after the first second
    std::uint64_t silent_frames = 0;       // after the first second
    std::uint64_t late_silent_frames = 0;  // after the first minute
    std::uint64_t late_hops = 0;
    double mean_queue_ms = 0;   // after each callback, after the first second
    std::size_t max_queue = 0;  // after each callback
    std::size_t last_low = std::numeric_limits<std::size_t>::max();  // the last 10 s
};

std::string describe(const TimelineCase& c) {
    return std::to_string(c.rate) + " Hz, " + std::to_string(c.callback) + " frames, " +
           shape_name(c.shape) + ", seed " + std::to_string(c.seed);
}

// Runs one timeline and checks the invariants as it goes (gtest failures, at most a few per run).
TimelineResult run_timeline(const TimelineCase& c) {
    SCOPED_TRACE(describe(c));
    auto engine = std::make_shared<EngineShared>();
    auto [producer, consumer] = make_sample_ring(c.rate);
    const std::vector<float> prefill(c.rate / 100, kPrefill);
    producer.push(prefill);
    OutputCallbackState state = make_output_callback_state(engine, std::move(consumer), 1, c.rate);

    std::mt19937_64 random(c.seed);
    const std::int64_t phase = std::uniform_int_distribution<std::int64_t>(0, kHopPeriod)(random);
    const std::int64_t quiet_from = c.length - 70 * kSecond;
    HopSchedule schedule(c.shape, c.seed * 7919 + 1, phase, quiet_from);

    // Hop sizes at the output rate as the worker makes them.
    Resampler resampler(48000.0 / c.rate);
    const std::vector<float> hop_in(480, 0.0f);
    std::vector<float> hop;
    hop.reserve(482);

    std::vector<float> block(c.callback);
    std::uint64_t next_sequence = 0;  // of the next sample the worker makes
    std::uint64_t expected = 0;       // the next sample the cable should play
    std::uint64_t hop_index = 0;
    std::int64_t next_push = schedule.push_time(0);
    std::int64_t lateness = next_push - schedule.nominal(0);
    std::uint64_t callback_index = 1;
    const auto callback_time = [&](std::uint64_t j) {
        return static_cast<std::int64_t>(j * c.callback * static_cast<std::uint64_t>(kSecond) /
                                         c.rate);
    };

    std::uint64_t episode_silence = 0;  // frames of silence in the dropout under way
    std::int64_t episode_lateness = 0;  // of the hops it waited for
    std::int64_t episode_end = 0;       // when the last hop it waited for came
    double queue_sum = 0;
    std::uint64_t queue_count = 0;
    std::uint64_t skipped = 0;  // samples the cable never played
    int failures = 0;
    TimelineResult result;

    while (true) {
        const std::int64_t now_callback = callback_time(callback_index);
        if (now_callback >= c.length) {
            break;
        }
        if (next_push <= now_callback) {
            hop.clear();
            resample(resampler, hop_in, hop);
            for (float& v : hop) {
                v = static_cast<float>(next_sequence++ % kWrap + 1);
            }
            const std::size_t pushed = producer.push(hop);
            engine->dropped_samples.fetch_add(hop.size() - pushed);  // as the worker counts
            result.late_hops += lateness > 0 ? 1 : 0;
            if (episode_silence > 0) {
                episode_end = next_push;
            }
            ++hop_index;
            next_push = schedule.push_time(hop_index);
            lateness = next_push - schedule.nominal(hop_index);
            continue;
        }

        const std::uint64_t underruns_before = engine->underrun_frames.load();
        std::fill(block.begin(), block.end(), 12345.0f);
        on_output_data(state, block);
        const std::uint64_t silent = engine->underrun_frames.load() - underruns_before;
        std::size_t played = 0;
        bool ordered = true;
        for (const float v : block) {
            if (v == kPrefill) {
                continue;
            }
            if (v == 0.0f) {
                break;
            }
            // A jump forward must be paid for by samples the drop counter counted.
            const std::uint64_t skip =
                (static_cast<std::uint64_t>(v) - 1 + kWrap - expected % kWrap) % kWrap;
            ordered = ordered && skipped + skip <= engine->dropped_samples.load();
            skipped += skip;
            expected += skip + 1;
            ++played;
        }
        const std::size_t prefill_played =
            static_cast<std::size_t>(std::count(block.begin(), block.end(), kPrefill));
        if (failures < 5 && !ordered) {
            ++failures;
            ADD_FAILURE() << "samples out of order at " << now_callback / kMs << " ms";
        }
        // (a) Silence only at the end of a block, only for what the ring could not give.
        if (failures < 5 && now_callback > kSecond &&
            (played + prefill_played + silent != c.callback ||
             (silent > 0 && state.ring.queued() != 0))) {
            ++failures;
            ADD_FAILURE() << "silence while samples were queued at " << now_callback / kMs
                          << " ms: " << silent << " silent, " << state.ring.queued() << " queued";
        }

        const bool counted = now_callback > kSecond;
        if (silent > 0) {
            if (episode_silence == 0) {
                episode_lateness = 0;
            }
            episode_silence += silent;
            episode_lateness = std::max(episode_lateness, lateness);
            if (counted) {
                result.dropouts += 1;
                result.silent_frames += silent;
                result.late_silent_frames += now_callback > 60 * kSecond ? silent : 0;
            }
        } else if (episode_silence > 0) {
            // (b) A dropout costs at most the lateness it waited for plus one callback.
            const std::uint64_t bound =
                static_cast<std::uint64_t>(episode_lateness) * c.rate / kSecond + c.callback;
            if (failures < 5 && episode_end > kSecond && episode_silence > bound) {
                ++failures;
                ADD_FAILURE() << "a dropout of " << episode_silence << " frames for a hop "
                              << episode_lateness / 1000 << " us late, ending at "
                              << episode_end / kMs << " ms";
            }
            episode_silence = 0;
        }

        const std::size_t queued = state.ring.queued();
        result.max_queue = std::max(result.max_queue, queued);
        if (counted) {
            queue_sum += static_cast<double>(queued);
            queue_count += 1;
        }
        if (now_callback >= c.length - 10 * kSecond) {
            result.last_low = std::min(result.last_low, queued);
        }
        ++callback_index;
    }
    // Every sample the worker made was played, dropped and counted, or is still queued.
    const std::uint64_t dropped_at_end = engine->dropped_samples.load() - skipped;
    EXPECT_EQ(expected + dropped_at_end + state.ring.queued(), next_sequence);
    result.mean_queue_ms =
        queue_count ? queue_sum / static_cast<double>(queue_count) * 1000.0 / c.rate : 0.0;

    // (c) Bounded: never more than the allowance after a callback (the trim), and on average
    // within the margin's limit plus one hop.
    EXPECT_LE(result.max_queue, state.latency_allowance);
    EXPECT_LE(result.mean_queue_ms,
              1000.0 * static_cast<double>(state.margin_limit) / c.rate + 10.0);
    // (d) After the quiet minute at the end: the margin at its base, and the queue's low point
    // over the last ten seconds within a millisecond of it.
    EXPECT_EQ(state.margin, state.base_margin);
    EXPECT_LE(result.last_low, state.base_margin + c.rate / 1000 + 2);  // hops of 440 to 442
    return result;
}

TEST(RenderTimeline, NeverSticksAndCostsNoMoreSilenceThanLateness) {
    const std::size_t callbacks[] = {96, 240, 441, 480, 1024, 4096};
    const Shape shapes[] = {Shape::jitter, Shape::rare_stalls, Shape::bursts, Shape::capture_blocks,
                            Shape::mixed};
    std::uint64_t seed = 1;
    for (const std::uint32_t rate : {44100u, 48000u}) {
        for (const std::size_t callback : callbacks) {
            for (const Shape shape : shapes) {
                // An hour of the mixed shape, twenty minutes of the others: 28 simulated hours.
                const std::int64_t length = (shape == Shape::mixed ? 60 : 20) * 60 * kSecond;
                const TimelineCase c{rate, callback, shape, length, seed++};
                const TimelineResult r = run_timeline(c);
                if (shape == Shape::jitter || shape == Shape::capture_blocks) {
                    // Steady lateness is learned: after the first minute it costs no more than
                    // a hop's worth of silence a minute (when the margin's reset meets it anew).
                    EXPECT_LE(r.late_silent_frames,
                              static_cast<std::uint64_t>(length / (60 * kSecond)) * (rate / 100))
                        << describe(c);
                }
            }
        }
    }
}

TEST(RenderTimeline, OnTimeHopsPlayWithoutADropoutAtTheBaseMargin) {
    for (const std::uint32_t rate : {44100u, 48000u}) {
        for (const std::size_t callback : {96u, 240u, 441u, 480u, 1024u, 4096u}) {
            const TimelineCase c{rate, callback, Shape::on_time, 10 * 60 * kSecond, callback};
            const TimelineResult r = run_timeline(c);
            EXPECT_EQ(r.dropouts, 0u) << describe(c);
            EXPECT_EQ(r.late_hops, 0u);
        }
    }
}

// When hop i (due every 10 ms from `first_due`) is pushed when the worker stalls for 25 ms at
// each of `stalls`: the hops due during a stall come together at its end.
std::int64_t stalled_push_time(std::int64_t i, std::int64_t first_due,
                               std::initializer_list<std::int64_t> stalls) {
    const std::int64_t due = first_due + i * kHopPeriod;
    for (const std::int64_t stall : stalls) {
        if (due >= stall && due < stall + 25 * kMs) {
            return stall + 25 * kMs;
        }
    }
    return due;
}

// Every callback size from 1 to 4096 frames: the worker stalls for 25 ms three times, each
// dropout ends with the first callback after the late hops come and costs at most their
// lateness plus one callback, and the sound goes on without a gap after the last.
TEST(RenderTimeline, ResumesAfterALateHopAtEveryCallbackSize) {
    for (const std::uint32_t rate : {44100u, 48000u}) {
        const std::size_t hop = rate / 100;
        const std::vector<float> samples(hop, 0.5f);
        for (std::size_t callback = 1; callback <= 4096; ++callback) {
            auto engine = std::make_shared<EngineShared>();
            auto [producer, consumer] = make_sample_ring(rate);
            producer.push(std::vector<float>(hop, 0.5f));
            OutputCallbackState state =
                make_output_callback_state(engine, std::move(consumer), 1, rate);
            std::vector<float> block(callback);
            const std::int64_t period = static_cast<std::int64_t>(callback) * kSecond / rate;
            const std::int64_t last_stall_end = 1025 * kMs;
            std::int64_t k = 0;
            std::uint64_t silence_after_stalls = 0;
            std::uint64_t longest = 0;
            std::uint64_t run = 0;
            for (std::uint64_t j = 1;; ++j) {
                const std::int64_t now = static_cast<std::int64_t>(j * callback * kSecond / rate);
                if (now >= 2 * kSecond) {
                    break;
                }
                while (stalled_push_time(k, 0, {400 * kMs, 700 * kMs, 1000 * kMs}) <= now) {
                    producer.push(samples);
                    ++k;
                }
                const std::uint64_t before = engine->underrun_frames.load();
                on_output_data(state, block);
                const std::uint64_t silent = engine->underrun_frames.load() - before;
                ASSERT_TRUE(silent == 0 || state.ring.queued() == 0)
                    << rate << " Hz, " << callback << " frames: silence with samples queued";
                run = silent > 0 ? run + silent : 0;
                longest = std::max(longest, now > 300 * kMs ? run : 0);
                if (now > last_stall_end + period) {
                    silence_after_stalls += silent;
                }
            }
            ASSERT_EQ(silence_after_stalls, 0u) << rate << " Hz, " << callback << " frames";
            ASSERT_LE(longest, 25 * rate / 1000 + callback)
                << rate << " Hz, " << callback << " frames";
        }
    }
}

// The live fault this replaces: 240-frame callbacks every 5 ms, a hop every 10 ms, the hops due
// at 3, 6 and 9 s held back by 25 ms. The render path went silent for good from 10 s on; now each
// stall costs at most its lateness, and the queue keeps what it learned for the next one.
TEST(RenderTimeline, ThreeStallsLeaveNoLastingSilence) {
    auto engine = std::make_shared<EngineShared>();
    auto [producer, consumer] = make_sample_ring(48000);
    producer.push(std::vector<float>(480, 0.0f));
    OutputCallbackState state = make_output_callback_state(engine, std::move(consumer), 1, 48000);
    const std::vector<float> hop(480, 0.5f);
    std::vector<float> block(240);
    std::int64_t k = 0;
    std::vector<std::uint64_t> silence_per_second(20, 0);
    for (std::int64_t now = 5 * kMs; now < 20 * kSecond; now += 5 * kMs) {
        while (stalled_push_time(k, kMs, {3 * kSecond, 6 * kSecond, 9 * kSecond}) <= now) {
            producer.push(hop);
            ++k;
        }
        const std::uint64_t before = engine->underrun_frames.load();
        on_output_data(state, block);
        silence_per_second[static_cast<std::size_t>(now / kSecond)] +=
            engine->underrun_frames.load() - before;
    }
    for (std::size_t second = 1; second < silence_per_second.size(); ++second) {
        SCOPED_TRACE(second);
        if (second == 3) {
            // The first stall: 25 ms late against the 5 ms margin.
            EXPECT_GT(silence_per_second[second], 0u);
            EXPECT_LE(silence_per_second[second], 25u * 48 + 240);
        } else if (second == 6 || second == 9) {
            // The margin grew by the first dropout: later ones cost less.
            EXPECT_LT(silence_per_second[second], silence_per_second[3]);
        } else {
            EXPECT_EQ(silence_per_second[second], 0u);
        }
    }
    EXPECT_LE(state.ring.queued(), state.latency_allowance);
}

}  // namespace
}  // namespace nalvoro
