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
#include <string>
#include <thread>
#include <vector>

#include "embedded/denoiser_test_models.h"
#include "engine/hop_chain.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/utf.h"
#endif

namespace nalvoro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

DenoiserLoader model_loader(EmbeddedAsset (*model)()) {
    return [model] { return create_denoiser_from_model(model().bytes()); };
}

// Polls `done` every millisecond for up to 30 s (generous for sanitizer builds).
bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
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

std::vector<float> drain(SampleConsumer& consumer) {
    std::vector<float> out(consumer.queued());
    out.resize(consumer.take(out));
    return out;
}

// Sets an environment variable for the life of the guard.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) { set(value.c_str()); }
    ~ScopedEnv() { set(nullptr); }

  private:
    void set(const char* value) {
#ifdef _WIN32
        const auto wide_name = utf8_to_utf16(name_);
        const auto wide_value = utf8_to_utf16(value ? value : "");
        SetEnvironmentVariableW(
            reinterpret_cast<const wchar_t*>(wide_name->c_str()),
            value ? reinterpret_cast<const wchar_t*>(wide_value->c_str()) : nullptr);
#else
        if (value) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
#endif
    }
    const char* name_;
};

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

TEST(Worker, RecordingStopsAtExactlyTwentySeconds) {
    WorkerRun run;
    run.engine->recording_active = true;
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
}

// A model that always fails: each hop goes on conditioned, into both the take and the output,
// and the effect chosen for that hop and the clamp still apply to the output.
TEST(Worker, AFailedHopPassesTheConditionedSignalToTakeAndOutput) {
    WorkerRun run(48000, model_loader(embedded::nan_bin_model));
    run.engine->preset_index = static_cast<std::uint64_t>(VoicePreset::Studio);
    run.engine->recording_active = true;
    ::testing::internal::CaptureStderr();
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
    const std::string errors = ::testing::internal::GetCapturedStderr();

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
    struct LanguageCase {
        bool english;
        const char* report;
    };
    for (const LanguageCase c : {LanguageCase{false, "Model yüklenemedi: no such model"},
                                 LanguageCase{true, "Model failed to load: no such model"}}) {
        set_english_ui(c.english);
        WorkerRun run(48000, [] {
            return std::expected<Denoiser, std::string>(std::unexpected("no such model"));
        });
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

std::vector<float> read_floats(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> out(fs::file_size(path) / sizeof(float));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
    return out;
}

TEST(Worker, DumpFilesHoldEveryRawAndEveryProcessedHop) {
    const fs::path folder = fs::temp_directory_path() / "nalvoro-worker-dump";
    fs::remove_all(folder);
    fs::create_directories(folder);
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
    const fs::path folder = fs::temp_directory_path() / "nalvoro-worker-no-such-folder";
    fs::remove_all(folder);
    ScopedEnv dump("MIRVEL_DUMP", folder.string());
    WorkerRun run;
    run.push(signal(0, 1000));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run.start(), std::nullopt);
    ASSERT_TRUE(wait_until([&] { return run.thread.finished(); }));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("in.f32"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(run.input.free_space(), 48000u - 1000u);  // no hop was taken
}

}  // namespace
}  // namespace nalvoro
