#include "engine/worker.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/effects.h"
#include "engine/hop_chain.h"
#include "engine/input_conditioner.h"
#include "engine/resampler.h"
#include "platform/env.h"
#include "platform/shared_file.h"
#include "platform/short_sleep.h"

namespace nalvoro {
namespace {

// 20 s at 48 kHz: the voice test stops recording once the raw take holds this many samples.
constexpr std::size_t kRecordingLimit = 960000;
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// The dump files are raw little-endian floats, which is how both targets hold them in memory.
static_assert(std::endian::native == std::endian::little);

void send_report(std::promise<WorkerStartupReport>& startup_tx, WorkerStartupReport report) {
    try {
        startup_tx.set_value(std::move(report));
    } catch (const std::future_error&) {
        // No channel to send on; the worker goes on as if the report had been delivered.
    }
}

// Creates (or truncates) `name` in `folder`, which must exist.
std::expected<SharedWriteFile, std::string> open_dump_file(const std::filesystem::path& folder,
                                                           const char* name) {
    const std::filesystem::path path = folder / name;
    auto file = SharedWriteFile::create(path);
    if (!file) {
        return std::unexpected(path.string() + ": " + file.error());
    }
    return file;
}

struct DumpFiles {
    SharedWriteFile in;   // every raw hop
    SharedWriteFile out;  // every processed hop, at 48 kHz
};

// The dump files when MIRVEL_DUMP is set (an empty value names the current folder), nothing when
// it is not, or the failure text.
std::expected<std::optional<DumpFiles>, std::string> open_dump_files() {
    const std::optional<std::filesystem::path> folder = env_path("MIRVEL_DUMP");
    if (!folder) {
        return std::nullopt;
    }
    auto in = open_dump_file(*folder, "in.f32");
    if (!in) {
        return std::unexpected(in.error());
    }
    auto out = open_dump_file(*folder, "out.f32");
    if (!out) {
        return std::unexpected(out.error());
    }
    return DumpFiles{std::move(*in), std::move(*out)};
}

void record_hop(EngineShared& engine, std::span<const float> raw_hop,
                std::span<const float> clean_hop) {
    std::lock_guard lock(engine.recording_lock);
    VoiceTestRecording& recording = engine.recording;
    recording.raw.insert(recording.raw.end(), raw_hop.begin(), raw_hop.end());
    recording.clean.insert(recording.clean.end(), clean_hop.begin(), clean_hop.end());
    if (recording.raw.size() >= kRecordingLimit) {
        engine.recording_active.store(false, std::memory_order_relaxed);
    }
}

}  // namespace

void worker_main(WorkerContext context) {
    // Start: priority (a refusal leaves the thread as it is), model, the one report.
    raise_current_thread_priority();
    auto denoiser = context.load_denoiser();
    if (!denoiser) {
        send_report(context.startup_tx,
                    std::string(kModelLoadFailedText.pick()) + ": " + denoiser.error());
        return;
    }
    send_report(context.startup_tx, std::nullopt);

    EngineShared& engine = *context.engine;
    const std::atomic<bool>& stop = *context.stop;
    std::array<float, kHopSize> conditioned_hop{};
    std::array<float, kHopSize> processed_hop{};
    Resampler output_resampler(static_cast<double>(kSampleRate) /
                               static_cast<double>(context.output_rate));
    std::vector<float> out_block;
    // Room for the longest resampled hop up front, so the loop never grows it.
    out_block.reserve(kHopSize * context.output_rate / kSampleRate + 2);
    InputConditioner conditioner;
    EffectChain effects = effect_chain_for_preset(
        static_cast<VoicePreset>(engine.preset_index.load(std::memory_order_relaxed)));
    std::array<float, kHopSize> raw_hop{};

    auto dumps = open_dump_files();
    if (!dumps) {
        std::fprintf(stderr, "MIRVEL_DUMP dosyası açılamadı: %s\n", dumps.error().c_str());
        return;
    }

    ShortSleeper sleeper;
    while (!stop.load(std::memory_order_relaxed)) {
        if (context.input_ring.queued() < kHopSize) {
            sleeper.sleep(kPollInterval);
            continue;
        }
        context.input_ring.take(raw_hop);

        if (auto denoised = condition_and_denoise(conditioner, *denoiser, raw_hop, conditioned_hop,
                                                  processed_hop);
            !denoised) {
            std::fprintf(stderr, "DF hatası: %s\n", denoised.error().c_str());
        }

        if (engine.recording_active.load(std::memory_order_relaxed)) {
            record_hop(engine, raw_hop, processed_hop);
        }

        // The preset is read every hop, so a change in the panel applies from the next hop.
        const auto preset =
            static_cast<VoicePreset>(engine.preset_index.load(std::memory_order_relaxed));
        apply_effects_and_clamp(effects, preset, processed_hop);

        engine.input_level.store(hop_rms(raw_hop), std::memory_order_relaxed);
        engine.output_level.store(hop_rms(processed_hop), std::memory_order_relaxed);

        out_block.clear();
        resample(output_resampler, processed_hop, out_block);

        if (*dumps) {
            // A failed write is ignored; the next hop writes again.
            (*dumps)->in.write(std::as_bytes(std::span(raw_hop)));
            (*dumps)->out.write(std::as_bytes(std::span(processed_hop)));
        }

        // What does not fit is dropped; the render side counts its own shortfalls.
        context.output_ring.push(out_block);
    }
}

std::expected<NamedThread, std::string> spawn_worker(std::string name, WorkerContext context) {
    return NamedThread::spawn(std::move(name), [context = std::move(context)]() mutable {
        worker_main(std::move(context));
    });
}

}  // namespace nalvoro
