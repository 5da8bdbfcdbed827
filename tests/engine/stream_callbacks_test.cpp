#include "engine/stream_callbacks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/fake/fake_audio.h"
#include "support/diagnostic_capture.h"
#include "support/ring_drain.h"

namespace nalvoro {
namespace {

using testing::DiagnosticCapture;

struct MixdownCase {
    const char* name;
    std::uint32_t channels;
    std::vector<float> block;
    std::vector<float> mono;
};

TEST(CaptureCallback, MixesEachFrameDownToMono) {
    const MixdownCase cases[] = {
        {"stereo", 2, {0.2f, 0.4f, -1.0f, 1.0f}, {0.3f, 0.0f}},
        // A short last group is still divided by the full channel count.
        {"stereo, odd length", 2, {0.5f, 0.25f, 0.5f}, {0.375f, 0.25f}},
        {"mono", 1, {0.1f, -0.2f, 0.3f}, {0.1f, -0.2f, 0.3f}},
        {"four channels", 4, {1, 2, 3, 4, -4, -4, -4, -4}, {2.5f, -4.0f}},
        {"empty block", 2, {}, {}},
    };
    for (const MixdownCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<EngineShared>();
        auto [producer, consumer] = make_sample_ring(48000);
        // 48 kHz: ratio exactly 1, so the mono samples reach the ring unchanged.
        InputCallbackState state =
            make_input_callback_state(std::move(producer), engine, c.channels, 48000);
        on_capture_data(state, c.block);
        EXPECT_EQ(drain(consumer), c.mono);
        EXPECT_EQ(engine->input_lost_samples.load(), 0u);
    }
}

TEST(CaptureCallback, ResamplesToTheEngineRateAcrossBlocks) {
    auto engine = std::make_shared<EngineShared>();
    auto [producer, consumer] = make_sample_ring(48000);
    InputCallbackState state = make_input_callback_state(std::move(producer), engine, 2, 44100);
    EXPECT_EQ(state.mono.capacity(), kCallbackScratchRoom);
    EXPECT_EQ(state.resampled.capacity(), kCallbackScratchRoom);
    const std::vector<float> block(441 * 2, 0.5f);  // 10 ms of stereo at 44.1 kHz
    on_capture_data(state, block);
    EXPECT_EQ(consumer.discard(1000), 479u);
    for (int i = 0; i < 10; ++i) {
        on_capture_data(state, block);
        ASSERT_EQ(consumer.discard(1000), 480u);
    }
}

TEST(CaptureCallback, CountsWhatDoesNotFitIntoTheRing) {
    auto engine = std::make_shared<EngineShared>();
    engine->input_lost_samples = 5;  // counters keep growing across pipelines
    auto [producer, consumer] = make_sample_ring(100);
    InputCallbackState state = make_input_callback_state(std::move(producer), engine, 1, 48000);
    std::vector<float> block(480);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<float>(i);
    }
    on_capture_data(state, block);
    EXPECT_EQ(engine->input_lost_samples.load(), 5u + 380u);
    const std::vector<float> pushed = drain(consumer);
    ASSERT_EQ(pushed.size(), 100u);
    EXPECT_EQ(pushed.front(), 0.0f);  // the first samples of the block, in order
    EXPECT_EQ(pushed.back(), 99.0f);
}

struct OutputFixture {
    explicit OutputFixture(std::uint32_t rate, std::uint32_t channels) {
        auto ends = make_sample_ring(rate);
        producer = std::move(ends.producer);
        state = make_output_callback_state(engine, std::move(ends.consumer), channels, rate);
    }
    void queue_counting(std::size_t n) {
        std::vector<float> samples(n);
        for (std::size_t i = 0; i < n; ++i) {
            samples[i] = static_cast<float>(i + 1);
        }
        ASSERT_EQ(producer.push(samples), n);
    }
    std::shared_ptr<EngineShared> engine = std::make_shared<EngineShared>();
    SampleProducer producer;
    OutputCallbackState state;
};

TEST(OutputCallback, WritesEachRingSampleToEveryChannelAndSilenceWhenDry) {
    OutputFixture f(48000, 2);
    f.queue_counting(3);
    std::vector<float> block(10, -7.0f);  // 5 frames, only 3 queued
    on_output_data(f.state, block);
    EXPECT_EQ(block, (std::vector<float>{1, 1, 2, 2, 3, 3, 0, 0, 0, 0}));
    EXPECT_EQ(f.engine->underrun_frames.load(), 2u);
    EXPECT_EQ(f.engine->max_period_frames.load(), 5u);

    std::vector<float> stereo(960, -7.0f);  // an empty ring: all silence
    on_output_data(f.state, stereo);
    EXPECT_EQ(stereo, std::vector<float>(960, 0.0f));
    EXPECT_EQ(f.engine->underrun_frames.load(), 2u + 480u);
    EXPECT_EQ(f.engine->max_period_frames.load(), 480u);

    std::vector<float> small(4);  // a smaller period never lowers the maximum
    on_output_data(f.state, small);
    EXPECT_EQ(f.engine->max_period_frames.load(), 480u);
}

TEST(OutputCallback, AShortTrailingFrameTakesOneMoreSample) {
    OutputFixture f(48000, 2);
    f.queue_counting(4);
    std::vector<float> block(5);
    on_output_data(f.state, block);
    EXPECT_EQ(block, (std::vector<float>{1, 1, 2, 2, 3}));
    EXPECT_EQ(f.engine->max_period_frames.load(), 2u);
    EXPECT_EQ(f.engine->underrun_frames.load(), 0u);
    EXPECT_EQ(f.state.ring.queued(), 1u);
}

struct TrimCase {
    const char* name;
    std::uint32_t rate;
    std::size_t frames;  // mono callback size
    std::size_t queued;
    std::size_t dropped;
};

TEST(OutputCallback, TrimsTheRingOnlyWhenItRunsTooFarAhead) {
    const TrimCase cases[] = {
        {"exactly one callback plus 40 ms", 48000, 480, 2400, 0},
        {"one more: cut to one callback plus 20 ms", 48000, 480, 2401, 961},
        {"3000 queued", 48000, 480, 3000, 1560},
        {"44.1 kHz", 44100, 441, 441 + 1764 + 1, 883},
        {"44.1 kHz, no trim", 44100, 441, 441 + 1764, 0},
        // allowance 441 at 11025 Hz; the target keeps 220 of it
        {"an odd allowance", 11025, 110, 110 + 441 + 1, 222},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFixture f(c.rate, 1);
        f.queue_counting(c.queued);
        std::vector<float> block(c.frames);
        on_output_data(f.state, block);
        EXPECT_EQ(f.engine->dropped_samples.load(), c.dropped);
        // The oldest samples go; the block starts right after them.
        EXPECT_EQ(block.front(), static_cast<float>(c.dropped + 1));
        EXPECT_EQ(f.state.ring.queued(), c.queued - c.dropped - c.frames);
        EXPECT_EQ(f.engine->underrun_frames.load(), 0u);
    }
}

struct ResumeCase {
    const char* name;
    std::uint32_t rate;
    std::size_t frames;  // callback size
    std::size_t queued;  // what arrives after the dropout
};

TEST(OutputCallback, AfterRunningDryPlaysWhateverArrivesAtOnce) {
    const ResumeCase cases[] = {
        {"a hop-sized callback, one sample", 48000, 480, 1},
        {"small callbacks", 48000, 96, 50},
        {"a large callback, half of it", 48000, 1080, 540},
        {"44.1 kHz, a whole callback", 44100, 441, 441},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFixture f(c.rate, 1);
        f.state.elapsed_frames = c.rate;  // past the stream's first second
        std::vector<float> block(c.frames, -7.0f);
        on_output_data(f.state, block);  // dry: the dropout
        EXPECT_EQ(f.engine->underrun_frames.load(), c.frames);

        f.queue_counting(c.queued);
        on_output_data(f.state, block);  // plays what came, silence only for the rest
        for (std::size_t i = 0; i < c.frames; ++i) {
            ASSERT_EQ(block[i], i < c.queued ? static_cast<float>(i + 1) : 0.0f) << i;
        }
        EXPECT_EQ(f.engine->underrun_frames.load(), 2 * c.frames - c.queued);
        EXPECT_EQ(f.state.ring.queued(), 0u);
    }
}

struct StartCase {
    const char* name;
    std::uint32_t rate;
    std::size_t frames;     // callback size
    std::size_t threshold;  // queued samples at which playing starts: the callback plus the margin
};

TEST(OutputCallback, ADropoutInTheFirstSecondWaitsForTheMarginThenPlays) {
    const StartCase cases[] = {
        {"5 ms callbacks: one callback plus 5 ms", 48000, 240, 240 + 240},
        {"small callbacks still wait for 5 ms", 48000, 96, 96 + 240},
        {"a large callback waits for all of itself", 48000, 1080, 1080 + 240},
        {"44.1 kHz", 44100, 441, 441 + 220},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFixture f(c.rate, 1);
        std::vector<float> block(c.frames, -7.0f);
        on_output_data(f.state, block);  // dry: the start's dropout
        f.queue_counting(c.threshold - 1);
        on_output_data(f.state, block);  // one short: still silent
        EXPECT_EQ(block, std::vector<float>(c.frames, 0.0f));
        EXPECT_EQ(f.state.ring.queued(), c.threshold - 1);
        ASSERT_EQ(f.producer.push(std::vector<float>{-1.0f}), 1u);
        on_output_data(f.state, block);  // reached: plays from the oldest sample on
        EXPECT_EQ(block.front(), 1.0f);
        EXPECT_EQ(f.engine->underrun_frames.load(), 2 * c.frames);
        EXPECT_EQ(f.state.margin, f.state.base_margin);  // the start teaches the margin nothing
    }
    // A ring that never reaches the margin plays what it has once the first second is over.
    OutputFixture f(48000, 1);
    std::vector<float> block(240, -7.0f);
    on_output_data(f.state, block);
    for (int i = 0; i < 199; ++i) {
        f.queue_counting(1);
        on_output_data(f.state, block);
        EXPECT_EQ(block.front(), 0.0f);
    }
    f.queue_counting(1);
    on_output_data(f.state, block);
    EXPECT_EQ(block.front(), 1.0f);
}

// 240-frame callbacks at 48 kHz, a feed of 240 samples before each one, so the queue after a
// callback stays where it stands unless a feed comes late.
struct MarginFixture : OutputFixture {
    MarginFixture() : OutputFixture(48000, 1) {}
    // `n` callbacks, each fed first unless `late`; the late feeds come with the next fed one.
    void play(std::size_t n, bool late = false) {
        std::vector<float> block(240);
        for (std::size_t i = 0; i < n; ++i) {
            if (late) {
                owed += 240;
            } else {
                ASSERT_EQ(producer.push(std::vector<float>(240 + owed, 0.5f)), 240 + owed);
                owed = 0;
            }
            on_output_data(state, block);
        }
    }
    std::size_t owed = 0;
};

TEST(OutputCallback, TheMarginKeepsWhatADropoutTaughtForAQuietMinute) {
    MarginFixture f;
    f.queue_counting(1200);  // 25 ms left by the streams' start
    // After a second the low point, 1200, is cut to one hop above the 5 ms margin: the seconds
    // not seen yet may fall up to a hop lower. After a minute that has seen them, to the margin.
    f.play(200);
    EXPECT_EQ(f.state.margin, 240u);
    EXPECT_EQ(f.engine->dropped_samples.load(), 480u);
    EXPECT_EQ(f.state.ring.queued(), 720u);
    f.play(59 * 200 - 1);
    EXPECT_EQ(f.state.ring.queued(), 720u);
    f.play(1);
    EXPECT_EQ(f.engine->dropped_samples.load(), 960u);
    EXPECT_EQ(f.state.ring.queued(), 240u);

    f.play(2, true);  // two feeds late: the second callback finds the ring empty
    EXPECT_EQ(f.engine->underrun_frames.load(), 240u);
    EXPECT_EQ(f.state.margin, 480u);  // grown by what was missing
    f.play(400);                      // the late samples stand 240 higher, and stay
    EXPECT_EQ(f.state.ring.queued(), 480u);
    EXPECT_EQ(f.engine->dropped_samples.load(), 960u);

    f.play(60 * 200);  // a quiet minute that never used the cover: back to the base
    EXPECT_EQ(f.state.margin, 240u);
    EXPECT_EQ(f.state.ring.queued(), 240u);
    EXPECT_EQ(f.engine->dropped_samples.load(), 960u + 240u);

    f.play(40, true);  // a 200 ms stall: the margin grows to its limit, half the allowance
    EXPECT_EQ(f.state.margin, 960u);
    f.play(1);  // the stalled samples come at once; the trim cuts them to one callback + 20 ms
    EXPECT_EQ(f.state.ring.queued(), 960u);
    f.play(400);
    EXPECT_EQ(f.state.ring.queued(), 960u);  // kept: the limit is what the trim leaves
}

TEST(OutputCallback, TheMarginsBaseCoversOneLateHop) {
    struct Case {
        std::size_t frames;
        std::size_t base;
    } const cases[] = {
        {96, 240},   // never below 5 ms
        {240, 240},  // one callback
        {441, 441},
        {1024, 480},  // a larger callback is fed by the hops before it: one hop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        OutputFixture f(48000, 1);
        std::vector<float> block(c.frames);
        for (std::size_t played = 0; played < 48000; played += c.frames) {
            f.queue_counting(c.frames);
            on_output_data(f.state, block);
        }
        EXPECT_EQ(f.state.base_margin, c.base);
        EXPECT_EQ(f.state.margin, c.base);
    }
}

// A render stream on the fake backend, asking every 2 ms, fed by a worker that pushes a hop every
// 10 ms. Once, the device asks for 30 ms at once (its buffer ran dry), which empties the ring; from
// then on the hops come later and later, up to 6 ms behind their time, as when the capture and
// render clocks slip against each other. Every sample plays in order, and the silence is no more
// than what the burst asked beyond the queue and what the hops slipped by.
TEST(OutputCallback, SilenceThroughTheDeviceLayerIsNoMoreThanWhatWasMissing) {
    using namespace std::chrono_literals;
    constexpr std::uint32_t kRate = 48000;
    constexpr std::size_t kHop = 480;
    auto audio = audio::FakeAudio::create();
    const auto cable = audio->add_device(audio::Direction::Output, {"CABLE Input", 2, kRate});
    audio->set_periods(cable, {96});
    const std::unique_ptr<audio::Host> host = audio->make_host();
    auto devices = host->devices(audio::Direction::Output);
    ASSERT_TRUE(devices && devices->size() == 1);

    auto engine = std::make_shared<EngineShared>();
    auto [producer, consumer] = make_sample_ring(kRate);
    ASSERT_EQ(producer.push(std::vector<float>(kHop, 0.0f)), kHop);  // the 10 ms pre-fill
    auto stream = host->build_output_stream(
        *devices->front(), {2, kRate, audio::SampleFormat::F32},
        [state = make_output_callback_state(engine, std::move(consumer), 2, kRate)](
            std::span<float> block) mutable { on_output_data(state, block); },
        [](std::string_view) {});
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->start());

    // Hop k carries the samples k * 480 + 1 ... (k + 1) * 480, so a loss or a reordering shows.
    std::vector<float> hop(kHop);
    float next_value = 1.0f;
    constexpr int kBurstHop = 130;  // after the first second, whose dropouts belong to the start
    for (int k = 0; k < 220; ++k) {
        const int late_us = k <= kBurstHop ? 0 : std::min(6000, (k - kBurstHop) * 200);
        const auto arrival = std::chrono::microseconds(k * 10000 + late_us);
        audio->advance(arrival - audio->now());
        for (float& v : hop) {
            v = next_value++;
        }
        ASSERT_EQ(producer.push(hop), kHop);
        if (k == kBurstHop) {
            audio->advance(500us);
            audio->burst(cable, 1440);
        }
    }
    audio->advance(5ms);

    const std::vector<float> played = audio->rendered(cable);
    std::vector<float> left;
    for (std::size_t i = 0; i < played.size(); i += 2) {
        ASSERT_EQ(played[i], played[i + 1]) << "frame " << i / 2;
        left.push_back(played[i]);
    }
    ASSERT_GT(left.size(), kHop);
    for (std::size_t i = 0; i < kHop; ++i) {
        ASSERT_EQ(left[i], 0.0f);  // the pre-fill
    }
    std::size_t silent_frames = 0;
    std::size_t silent_runs = 0;
    float expected = 1.0f;
    for (std::size_t i = kHop; i < left.size(); ++i) {
        if (left[i] == 0.0f) {
            silent_frames += 1;
            silent_runs += left[i - 1] != 0.0f ? 1 : 0;
        } else {
            ASSERT_EQ(left[i], expected) << "frame " << i;  // nothing lost, nothing reordered
            expected += 1.0f;
        }
    }
    EXPECT_GE(silent_runs, 1u);
    EXPECT_LE(silent_frames, 1440u + 6u * 48u);  // the burst, and the 6 ms of slip
    EXPECT_EQ(engine->underrun_frames.load(), silent_frames);
    EXPECT_EQ(engine->dropped_samples.load(), 0u);
    EXPECT_GT(expected, 100.0f * kHop);  // nearly every hop was played
}

TEST(StreamErrorCallback, PrintsTheLabelledLineAndAsksForARestart) {
    auto engine = std::make_shared<EngineShared>();
    const StreamErrorContext context{.stream_label = "çıkış", .engine = engine};
    DiagnosticCapture diagnostics;
    on_stream_error(context, "device unplugged");
    EXPECT_EQ(diagnostics.text(), "çıkış hatası: device unplugged\n");
    EXPECT_TRUE(engine->restart_requested.load());
}

TEST(SharedState, AtomicMaximumHoldsTheLargestValueOfConcurrentRaisers) {
    auto engine = std::make_shared<EngineShared>();
    auto value = [](std::uint64_t thread, std::uint64_t i) {
        return (i * 7919 + thread * 104729) % 100003;
    };
    std::uint64_t largest = 0;
    std::vector<std::thread> raisers;
    for (std::uint64_t t = 0; t < 4; ++t) {
        for (std::uint64_t i = 0; i < 20000; ++i) {
            largest = std::max(largest, value(t, i));
        }
        raisers.emplace_back([&engine, &value, t] {
            for (std::uint64_t i = 0; i < 20000; ++i) {
                raise_atomic_maximum(engine->max_period_frames, value(t, i));
            }
        });
    }
    for (auto& thread : raisers) {
        thread.join();
    }
    EXPECT_EQ(engine->max_period_frames.load(), largest);
}

}  // namespace
}  // namespace nalvoro
