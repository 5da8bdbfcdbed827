// The worker on its own thread with real rings and a real denoiser (small test models), driven
// the way the stream callbacks drive it: samples pushed into the input ring, the output ring
// read back.
#include "engine/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "embedded/denoiser_test_models.h"
#include "engine/hop_chain.h"
#include "engine/stream_callbacks.h"
#include "support/diagnostic_capture.h"
#include "support/eventually.h"
#include "support/ring_drain.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace nalvoro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DiagnosticCapture;
using testing::ScopedEnv;

DenoiserLoader model_loader(EmbeddedAsset (*model)()) {
    return [model] { return create_denoiser_from_model(model().bytes()); };
}

// Polls `done` every millisecond for up to 30 s (generous for sanitizer builds).
bool wait_until(const std::function<bool()>& done) {
    return testing::eventually(done, 30s, 1ms);
}

// A test signal that never repeats within a hop: a slow ramp in [-0.5, 0.5).
float signal_at(std::size_t i) {
    return static_cast<float>(static_cast<double>(i % 9973) / 9973.0 - 0.5);
}

std::vector<float> signal(std::size_t first, std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = signal_at(first + i);
    }
    return out;
}

// One worker with its rings, built as a pipeline build builds it (without the pre-fill of the
// output ring, so the ring holds exactly what the worker pushed).
class WorkerRun {
  public:
    explicit WorkerRun(std::uint32_t output_rate = 48000,
                       DenoiserLoader loader = model_loader(embedded::identity_model)) {
        auto input_ends = make_sample_ring(48000);
        auto output_ends = make_sample_ring(output_rate);
        input = std::move(input_ends.producer);
        output = std::move(output_ends.consumer);
        context_.emplace(WorkerContext{
            .startup_tx = {},
            .engine = engine,
            .stop = stop,
            .input_ring = std::move(input_ends.consumer),
            .output_ring = std::move(output_ends.producer),
            .output_rate = output_rate,
            .load_denoiser = std::move(loader),
        });
        startup_rx_ = context_->startup_tx.get_future();
    }
    ~WorkerRun() { finish(); }

    // Spawns the worker and waits for its startup report.
    WorkerStartupReport start() {
        auto spawned = spawn_worker("df-worker", std::move(*context_));
        context_.reset();
        EXPECT_TRUE(spawned) << spawned.error();
        thread = std::move(*spawned);
        EXPECT_EQ(startup_rx_.wait_for(30s), std::future_status::ready);
        return startup_rx_.get();
    }

    void push(const std::vector<float>& samples) { ASSERT_EQ(input.push(samples), samples.size()); }

    // Sets the stop flag and joins the worker.
    void finish() {
        stop->store(true);
        if (thread.joinable()) {
            thread.join();
        }
    }

    std::shared_ptr<EngineShared> engine = std::make_shared<EngineShared>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    SampleProducer input;
    SampleConsumer output;
    NamedThread thread;

  private:
    std::optional<WorkerContext> context_;
    std::future<WorkerStartupReport> startup_rx_;
};

// The identity model returns each hop one hop late, so the second output hop is the first hop
// conditioned (the Natural effect leaves it as it is).
TEST(Worker, ProcessesQueuedHopsBackToBackAndLeavesTheRemainder) {
    struct RateCase {
        std::uint32_t rate;
        std::size_t out_per_hop;
    };
    for (const RateCase c : {RateCase{48000, 480}, RateCase{44100, 441}}) {
        SCOPED_TRACE(c.rate);
        WorkerRun run(c.rate);
        run.engine->preset_index = static_cast<std::uint64_t>(VoicePreset::Natural);
        const std::vector<float> queued = signal(0, 1000);
        run.push(queued);  // 1000 samples queued at one moment
        ASSERT_EQ(run.start(), std::nullopt);
        ASSERT_TRUE(wait_until([&] { return run.output.queued() == 2 * c.out_per_hop; }));
        std::this_thread::sleep_for(20ms);  // nothing more comes: no padding, no repeats
        EXPECT_EQ(run.output.queued(), 2 * c.out_per_hop);
        run.finish();
        EXPECT_EQ(drain(run.output).size(), 2 * c.out_per_hop);

        std::array<float, 480> raw0, raw1, expected;
        std::copy_n(queued.begin(), 480, raw0.begin());
        std::copy_n(queued.begin() + 480, 480, raw1.begin());
        InputConditioner conditioner;
        condition_input(conditioner, raw0, expected);
        EXPECT_EQ(run.engine->input_level.load(), hop_rms(raw1));
        EXPECT_NEAR(run.engine->output_level.load(), hop_rms(expected), 1e-5f);
    }
}

// The worker's chain, hop by hop, over a 1 kHz sine of amplitude 0.1, with the raw input spoilt
// by `spoil`; returns the whole output (one hop late through the identity model).
std::vector<float> chain_output(VoicePreset preset, std::size_t hops,
                                const std::function<void(std::vector<float>&)>& spoil) {
    EngineShared engine;
    engine.preset_index = static_cast<std::uint64_t>(preset);
    auto model = create_denoiser_from_model(embedded::identity_model().bytes());
    EXPECT_TRUE(model) << model.error();
    HopProcessor processor(std::move(*model), engine, 48000);
    SampleRingEnds input = make_sample_ring(kHopSize);
    SampleRingEnds output = make_sample_ring(kHopSize);
    std::vector<float> raw(hops * kHopSize);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                    static_cast<double>(i) / 48000.0));
    }
    spoil(raw);
    std::vector<float> out;
    for (std::size_t h = 0; h < hops; ++h) {
        input.producer.push(std::span(raw).subspan(h * kHopSize, kHopSize));
        processor.process(input.consumer, output.producer);
        EXPECT_TRUE(std::isfinite(engine.input_level.load())) << "hop " << h;
        EXPECT_TRUE(std::isfinite(engine.output_level.load())) << "hop " << h;
        const std::vector<float> hop = drain(output.consumer);
        out.insert(out.end(), hop.begin(), hop.end());
    }
    return out;
}

double hop_level(const std::vector<float>& samples, std::size_t hop) {
    double sum = 0.0;
    for (std::size_t i = hop * kHopSize; i < (hop + 1) * kHopSize; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / kHopSize);
}

TEST(Worker, CorruptInputIsSilenceAndTheChainRecoversWithinTwoHops) {
    constexpr std::size_t kHops = 30;
    constexpr std::size_t kBadHop = 20;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float value;
        bool whole_hop;
    };
    const Case cases[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
        {"+inf", kInf, false},
        {"-inf", -kInf, false},
        {"1e30", 1e30f, false},
        {"NaN hop", std::numeric_limits<float>::quiet_NaN(), true},
        {"+inf hop", kInf, true},
        {"-inf hop", -kInf, true},
        {"1e30 hop", 1e30f, true},
        {"1e19 hop", 1e19f, true},
    };
    // Studio compresses the sine; Natural's neutral sections are where inf - inf arose.
    for (const VoicePreset preset : {VoicePreset::Studio, VoicePreset::Natural}) {
        const std::vector<float> clean = chain_output(preset, kHops, [](std::vector<float>&) {});
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", preset " +
                         std::to_string(static_cast<int>(preset)));
            const std::vector<float> out = chain_output(preset, kHops, [&](std::vector<float>& raw) {
                const std::size_t first = kBadHop * kHopSize + (c.whole_hop ? 0 : 240);
                std::fill_n(raw.begin() + first, c.whole_hop ? kHopSize : 1, c.value);
            });
            ASSERT_EQ(out.size(), clean.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i;
            }
            // Raw hop h leaves as output hop h + 1; two hops after the bad one the level is back.
            for (std::size_t hop = kBadHop + 3; hop < kHops; ++hop) {
                const double ratio = hop_level(out, hop) / hop_level(clean, hop);
                EXPECT_NEAR(ratio, 1.0, 0.12) << "output hop " << hop;
            }
        }
    }
}

TEST(Worker, OutputIsTheConditionedSignalOneHopLate) {
    WorkerRun run;
    run.engine->preset_index = 7;  // above 3: Natural
    const std::vector<float> queued = signal(0, 960);
    run.push(queued);
    ASSERT_EQ(run.start(), std::nullopt);
    ASSERT_TRUE(wait_until([&] { return run.output.queued() == 960; }));
    const std::vector<float> out = drain(run.output);

    std::array<float, 480> raw0, expected;
    std::copy_n(queued.begin(), 480, raw0.begin());
    InputConditioner conditioner;
    condition_input(conditioner, raw0, expected);
    for (std::size_t i = 0; i < 480; ++i) {
        ASSERT_NEAR(out[i], 0.0f, 1e-6f) << i;
        ASSERT_NEAR(out[480 + i], expected[i], 1e-5f) << i;
    }
}

// Flushing subnormals changes nothing that matters on a normal signal: two seconds of noisy
// tones through the live model and the Studio chain (filters and compressor) come out within 1e-6
// of the same hops processed with subnormals kept. And it is in effect: a product below the
// smallest normal float becomes zero.
TEST(Worker, FlushingSubnormalsLeavesTheOutputOfANormalSignalAsItWas) {
    std::vector<float> input(2 * 48000);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < input.size(); ++i) {
        const float t = static_cast<float>(i) / 48000.0f;
        input[i] = 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * t) +
                   0.1f * std::sin(2.0f * std::numbers::pi_v<float> * 1870.0f * t) + noise(random);
    }
    struct Result {
        std::vector<float> out;
        float tiny_product = -1.0f;
    };
    auto process_all = [&input](bool flush) {
        Result result;
        std::thread thread([&] {
            if (flush) {
                flush_denormals_to_zero();
            }
            volatile float tiny = 1e-30f;
            result.tiny_product = tiny * 1e-10f;  // 1e-40: subnormal unless flushed
            auto denoiser = create_denoiser();
            ASSERT_TRUE(denoiser) << denoiser.error();
            EngineShared engine;
            engine.preset_index = static_cast<std::uint64_t>(VoicePreset::Studio);
            HopProcessor processor(std::move(*denoiser), engine, 48000);
            auto [in_producer, in_consumer] = make_sample_ring(input.size());
            auto [out_producer, out_consumer] = make_sample_ring(input.size());
            in_producer.push(input);
            while (in_consumer.queued() >= 480) {
                processor.process(in_consumer, out_producer);
            }
            result.out = drain(out_consumer);
        });
        thread.join();
        return result;
    };
    const Result kept = process_all(false);
    const Result flushed = process_all(true);
    EXPECT_GT(kept.tiny_product, 0.0f);
    EXPECT_EQ(flushed.tiny_product, 0.0f);
    ASSERT_EQ(kept.out.size(), input.size());
    ASSERT_EQ(flushed.out.size(), input.size());
    float largest_difference = 0.0f;
    for (std::size_t i = 0; i < input.size(); ++i) {
        largest_difference = std::max(largest_difference, std::abs(kept.out[i] - flushed.out[i]));
    }
    EXPECT_LE(largest_difference, 1e-6f);
    EXPECT_GT(*std::max_element(kept.out.begin(), kept.out.end()), 0.05f);  // not silenced
}

TEST(Worker, CountsTheSamplesAFullOutputRingDrops) {
    auto denoiser = create_denoiser_from_model(embedded::identity_model().bytes());
    ASSERT_TRUE(denoiser) << denoiser.error();
    EngineShared engine;
    engine.dropped_samples = 7;  // trimmed earlier by the render side: the count goes on from there
    HopProcessor processor(std::move(*denoiser), engine, 48000);
    auto [in_producer, in_consumer] = make_sample_ring(3 * 480);
    auto [out_producer, out_consumer] = make_sample_ring(700);
    ASSERT_EQ(in_producer.push(signal(0, 3 * 480)), 3u * 480u);
    processor.process(in_consumer, out_producer);  // fits
    EXPECT_EQ(engine.dropped_samples.load(), 7u);
    processor.process(in_consumer, out_producer);  // 220 fit, 260 do not
    EXPECT_EQ(engine.dropped_samples.load(), 7u + 260u);
    processor.process(in_consumer, out_producer);  // none fit
    EXPECT_EQ(engine.dropped_samples.load(), 7u + 260u + 480u);
    EXPECT_EQ(out_consumer.queued(), 700u);
}

TEST(Worker, RecordingStopsAtExactlyTwentySeconds) {
    WorkerRun run;
    run.engine->recording.raw = {1.0f, 2.0f};  // an earlier take: the start empties it
    run.engine->recording.clean = {3.0f};
    start_voice_test_recording(*run.engine);
    EXPECT_TRUE(run.engine->recording_active.load());
    // Room for the whole take from the start: the worker never grows a take under the lock.
    const float* raw_room = run.engine->recording.raw.data();
    const float* clean_room = run.engine->recording.clean.data();
    EXPECT_TRUE(run.engine->recording.raw.empty() && run.engine->recording.clean.empty());
    EXPECT_GE(run.engine->recording.raw.capacity(), kVoiceTestLimitSamples);
    EXPECT_GE(run.engine->recording.clean.capacity(), kVoiceTestLimitSamples);
    ASSERT_EQ(run.start(), std::nullopt);
    std::size_t fed = 0;
    auto feed = [&] {
        const std::size_t pushed = run.input.push(signal(fed, std::min<std::size_t>(9600, 48000)));
        fed += pushed;
    };
    ASSERT_TRUE(wait_until([&] {
        feed();
        return !run.engine->recording_active.load();
    }));
    // The worker goes on after the cap, without recording.
    const std::size_t more = fed + 4800;
    ASSERT_TRUE(wait_until([&] {
        if (fed < more) {
            feed();
        }
        return run.input.free_space() > 48000 - 480 && fed >= more;  // all whole hops taken
    }));
    run.finish();

    std::lock_guard lock(run.engine->recording_lock);
    const VoiceTestRecording& take = run.engine->recording;
    ASSERT_EQ(take.raw.size(), 960000u);
    ASSERT_EQ(take.clean.size(), 960000u);
    EXPECT_TRUE(take.raw == signal(0, 960000));
    EXPECT_EQ(take.raw.data(), raw_room);  // never reallocated
    EXPECT_EQ(take.clean.data(), clean_room);
}

// A model that always fails: each hop goes on conditioned, into both the take and the output,
// and the effect chosen for that hop and the clamp still apply to the output.
TEST(Worker, AFailedHopPassesTheConditionedSignalToTakeAndOutput) {
    WorkerRun run(48000, model_loader(embedded::nan_bin_model));
    run.engine->preset_index = static_cast<std::uint64_t>(VoicePreset::Studio);
    start_voice_test_recording(*run.engine);
    DiagnosticCapture diagnostics;
    ASSERT_EQ(run.start(), std::nullopt);

    InputConditioner conditioner;
    EffectChain effects = effect_chain_for_preset(VoicePreset::Studio);
    constexpr int kHops = 6;
    std::vector<float> expected_clean, expected_out;
    for (int hop = 0; hop < kHops; ++hop) {
        // The preset changes between hops 2 and 3; loud enough at the start for the clamp.
        const VoicePreset preset = hop < 3 ? VoicePreset::Studio : VoicePreset::Podcast;
        run.engine->preset_index = static_cast<std::uint64_t>(preset);
        std::vector<float> raw(480);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            raw[i] = 0.95f * std::sin(0.026f * static_cast<float>(hop * 480 + i));
        }
        run.push(raw);
        ASSERT_TRUE(wait_until([&] { return run.output.queued() == 480u * (hop + 1); }));

        std::array<float, 480> raw_hop, conditioned;
        std::copy(raw.begin(), raw.end(), raw_hop.begin());
        condition_input(conditioner, raw_hop, conditioned);
        expected_clean.insert(expected_clean.end(), conditioned.begin(), conditioned.end());
        apply_effects_and_clamp(effects, preset, conditioned);
        expected_out.insert(expected_out.end(), conditioned.begin(), conditioned.end());
    }
    run.finish();
    const std::string errors = diagnostics.text();

    const std::vector<float> out = drain(run.output);
    EXPECT_TRUE(out == expected_out);
    EXPECT_TRUE(std::count(out.begin(), out.end(), 1.0f) > 0) << "the clamp was not exercised";
    {
        std::lock_guard lock(run.engine->recording_lock);
        EXPECT_TRUE(run.engine->recording.clean == expected_clean);
        EXPECT_EQ(run.engine->recording.raw.size(), expected_clean.size());
    }
    const std::string line = "DF hatası: model output not finite; state reset\n";
    std::size_t lines = 0;
    for (std::size_t at = errors.find(line); at != std::string::npos;
         at = errors.find(line, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kHops)) << errors;
}

TEST(Worker, AModelThatDoesNotLoadIsReportedInTheUiLanguageAndTouchesNothing) {
    // A model without the "state_size" entry fails to load; the report carries the loader's text.
    const auto loaded = create_denoiser_from_model(embedded::missing_state_size_model().bytes());
    ASSERT_FALSE(loaded);
    struct LanguageCase {
        bool english;
        std::string report;
    };
    for (const LanguageCase& c : {LanguageCase{false, "Model yüklenemedi: " + loaded.error()},
                                  LanguageCase{true, "Model failed to load: " + loaded.error()}}) {
        set_english_ui(c.english);
        WorkerRun run(48000, model_loader(embedded::missing_state_size_model));
        run.push(signal(0, 1000));
        EXPECT_EQ(run.start(), WorkerStartupReport(c.report));
        ASSERT_TRUE(wait_until([&] { return run.thread.finished(); }));  // ends by itself
        EXPECT_EQ(run.input.free_space(), 48000u - 1000u);
        EXPECT_EQ(run.output.queued(), 0u);
    }
    set_english_ui(false);
}

TEST(Worker, EndsSoonAfterTheStopFlagIsSet) {
    WorkerRun run;
    ASSERT_EQ(run.start(), std::nullopt);
    run.push(signal(0, 4800));
    ASSERT_TRUE(wait_until([&] { return run.output.queued() == 4800; }));
    EXPECT_FALSE(run.thread.finished());
    run.stop->store(true);
    EXPECT_TRUE(wait_until([&] { return run.thread.finished(); }));
}

// The road of one hop: irregular stereo 44.1 kHz capture blocks through on_capture_data, the
// worker on its own thread, irregular stereo 48 kHz render blocks through on_output_data. The
// test thread plays both devices in lock-step with the worker (it waits until the worker has
// turned every whole hop into output), so the run is the same on a loaded machine: a 1 kHz tone
// must come out whole on both channels, at its level and pitch, with no gap, loss or trim.
TEST(Worker, RunsBetweenTheStreamCallbacks) {
    auto engine = std::make_shared<EngineShared>();
    engine->preset_index = static_cast<std::uint64_t>(VoicePreset::Natural);
    auto input_ends = make_sample_ring(48000);
    auto output_ends = make_sample_ring(48000);
    ASSERT_EQ(output_ends.producer.push(std::vector<float>(480, 0.0f)), 480u);  // 10 ms pre-fill
    InputCallbackState capture =
        make_input_callback_state(std::move(input_ends.producer), engine, 2, 44100);
    OutputCallbackState render =
        make_output_callback_state(engine, std::move(output_ends.consumer), 2, 48000);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::promise<WorkerStartupReport> startup_tx;
    auto startup_rx = startup_tx.get_future();
    auto worker = spawn_worker(
        "df-worker", WorkerContext{std::move(startup_tx), engine, stop,
                                   std::move(input_ends.consumer), std::move(output_ends.producer),
                                   48000, model_loader(embedded::identity_model)});
    ASSERT_TRUE(worker) << worker.error();
    ASSERT_EQ(startup_rx.get(), std::nullopt);

    constexpr double kAmplitude = 0.25;
    std::mt19937 random(17);
    std::vector<float> block;
    std::vector<float> left;  // what the render device played on its first channel
    bool identical_channels = true;
    std::size_t captured = 0;  // 44.1 kHz frames
    std::size_t queued_48k = 0;
    std::size_t rendered = 0;
    while (captured < 44100) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 500)(random);
        block.clear();
        for (std::size_t f = 0; f < n; ++f) {
            const auto x =
                static_cast<float>(kAmplitude * std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                         double(captured + f) / 44100.0));
            block.insert(block.end(), {x, x});
        }
        on_capture_data(capture, block);
        captured += n;
        queued_48k += capture.resampled.size();

        // Every whole hop queued so far comes out of the worker as 480 samples.
        const std::size_t produced = 480 + queued_48k / 480 * 480;
        ASSERT_TRUE(wait_until([&] { return rendered + render.ring.queued() == produced; }));

        // Play in irregular periods, never asking for more than is queued and never leaving so
        // much that the latency trim would cut in.
        while (render.ring.queued() >= 200) {
            const std::size_t queued = render.ring.queued();
            const std::size_t frames = std::uniform_int_distribution<std::size_t>(
                queued > 1200 ? queued - 1200 : 1, std::min<std::size_t>(queued, 960))(random);
            block.assign(2 * frames, -9.0f);
            on_output_data(render, block);
            for (std::size_t f = 0; f < frames; ++f) {
                identical_channels = identical_channels && block[2 * f] == block[2 * f + 1];
                left.push_back(block[2 * f]);
            }
            rendered += frames;
        }
    }
    stop->store(true);
    worker->join();

    EXPECT_TRUE(identical_channels);
    EXPECT_EQ(engine->input_lost_samples.load(), 0u);
    EXPECT_EQ(engine->underrun_frames.load(), 0u);
    EXPECT_EQ(engine->dropped_samples.load(), 0u);
    EXPECT_LE(engine->max_period_frames.load(), 960u);
    // Past the start (pre-fill, the model's hop of delay, the filters settling): the tone at its
    // level with 2000 zero crossings per second.
    ASSERT_GT(left.size(), 40000u);
    const std::span<const float> steady = std::span(left).subspan(4800);
    double sum = 0.0;
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < steady.size(); ++i) {
        sum += double(steady[i]) * steady[i];
        crossings += i > 0 && (steady[i - 1] < 0.0f) != (steady[i] < 0.0f);
    }
    EXPECT_NEAR(std::sqrt(sum / steady.size()), kAmplitude / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(double(crossings), 2000.0 * steady.size() / 48000.0, 4.0);
}

std::vector<float> read_floats(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> out(fs::file_size(path) / sizeof(float));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
    return out;
}

TEST(Worker, DumpFilesHoldEveryRawAndEveryProcessedHop) {
    const testing::TempFolder temp;
    const fs::path& folder = temp.path();
    { std::ofstream(folder / "in.f32") << "stale bytes of an earlier run"; }
    ScopedEnv dump("MIRVEL_DUMP", folder.string());
    WorkerRun run;
    run.engine->preset_index = static_cast<std::uint64_t>(VoicePreset::Clear);
    const std::vector<float> raw = signal(0, 1440);
    run.push(raw);
    ASSERT_EQ(run.start(), std::nullopt);
    ASSERT_TRUE(wait_until([&] { return run.output.queued() == 1440; }));
    run.finish();
    EXPECT_TRUE(read_floats(folder / "in.f32") == raw);
    EXPECT_TRUE(read_floats(folder / "out.f32") == drain(run.output));  // 48 kHz: the same
}

TEST(Worker, AMissingDumpFolderEndsTheWorkerAfterItReportedSuccess) {
    const testing::TempFolder temp;
    const fs::path folder = temp.path() / "no-such-folder";
    ScopedEnv dump("MIRVEL_DUMP", folder.string());
    WorkerRun run;
    run.push(signal(0, 1000));
    DiagnosticCapture diagnostics;
    EXPECT_EQ(run.start(), std::nullopt);
    ASSERT_TRUE(wait_until([&] { return run.thread.finished(); }));
    const std::string errors = diagnostics.text();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("in.f32"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(run.input.free_space(), 48000u - 1000u);  // no hop was taken
}

}  // namespace
}  // namespace nalvoro
