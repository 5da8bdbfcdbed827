#include "engine/worker.h"

#include <bit>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <utility>

#if defined(__SSE__) || defined(_M_X64)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include "engine/hop_chain.h"
#include "platform/contract.h"
#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/short_sleep.h"
#include "platform/utf.h"

namespace nalvoro {
namespace {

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
        return std::unexpected(path_text(path) + ": " + file.error());
    }
    return file;
}

// "in.f32", then "out.f32", in `folder`; the first failure ends it.
std::expected<std::pair<SharedWriteFile, SharedWriteFile>, std::string> open_dump_files(
    const std::filesystem::path& folder) {
    auto in = open_dump_file(folder, "in.f32");
    if (!in) {
        return std::unexpected(in.error());
    }
    auto out = open_dump_file(folder, "out.f32");
    if (!out) {
        return std::unexpected(out.error());
    }
    return std::pair(std::move(*in), std::move(*out));
}

void record_hop(EngineShared& engine, std::span<const float> raw_hop,
                std::span<const float> clean_hop) {
    std::lock_guard lock(engine.recording_lock);
    VoiceTestRecording& recording = engine.recording;
    recording.raw.insert(recording.raw.end(), raw_hop.begin(), raw_hop.end());
    recording.clean.insert(recording.clean.end(), clean_hop.begin(), clean_hop.end());
    if (recording.raw.size() >= kVoiceTestLimitSamples) {
        engine.recording_active.store(false, std::memory_order_relaxed);
    }
}

VoicePreset current_preset(const EngineShared& engine) {
    return static_cast<VoicePreset>(engine.preset_index.load(std::memory_order_relaxed));
}

}  // namespace

void flush_denormals_to_zero() {
#if defined(__SSE__) || defined(_M_X64)
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
}

HopProcessor::HopProcessor(Denoiser denoiser, EngineShared& engine, std::uint32_t output_rate)
    : denoiser_(std::move(denoiser)),
      engine_(engine),
      output_resampler_(static_cast<double>(kSampleRate) / static_cast<double>(output_rate)),
      effects_(effect_chain_for_preset(current_preset(engine))) {
    // Room for the longest resampled hop up front, so the hop loop never grows it.
    out_block_.reserve(kHopSize * output_rate / kSampleRate + 2);
}

void HopProcessor::dump_to(SharedWriteFile in, SharedWriteFile out) {
    dumps_.emplace(DumpFiles{std::move(in), std::move(out)});
}

void HopProcessor::process(SampleConsumer& input, SampleProducer& output) {
    const std::size_t taken = input.take(raw_hop_);
    NALVORO_EXPECTS(taken == raw_hop_.size(),
                    "HopProcessor::process needs a whole hop queued in its input: a short take "
                    "would process the previous hop's samples again");

    if (auto denoised = condition_and_denoise(conditioner_, denoiser_, raw_hop_, conditioned_hop_,
                                              processed_hop_);
        !denoised) {
        print_diagnostic("DF hatası: " + denoised.error());
    }

    if (engine_.recording_active.load(std::memory_order_relaxed)) {
        record_hop(engine_, raw_hop_, processed_hop_);
    }

    // The preset is read every hop, so a change in the panel applies from the next hop.
    apply_effects_and_clamp(effects_, current_preset(engine_), processed_hop_);

    engine_.input_level.store(hop_rms(raw_hop_), std::memory_order_relaxed);
    engine_.output_level.store(hop_rms(processed_hop_), std::memory_order_relaxed);

    out_block_.clear();
    resample(output_resampler_, processed_hop_, out_block_);

    if (dumps_) {
        // A failed write is ignored; the next hop writes again.
        dumps_->in.write(std::as_bytes(std::span(raw_hop_)));
        dumps_->out.write(std::as_bytes(std::span(processed_hop_)));
    }

    // What does not fit is dropped, and counted with the samples the render side trims.
    const std::size_t pushed = output.push(out_block_);
    engine_.dropped_samples.fetch_add(out_block_.size() - pushed, std::memory_order_relaxed);
}

void worker_main(WorkerContext context) {
    // Start: priority, subnormals flushed, model, the one report. The worker sits between two
    // audio deadlines, so it asks for an audio thread's priority; where that is refused, the
    // highest normal one; where that is refused too, it runs as it is.
    if (!raise_current_thread_to_audio_priority()) {
        raise_current_thread_priority();
    }
    flush_denormals_to_zero();
    auto denoiser = context.load_denoiser();
    if (!denoiser) {
        send_report(context.startup_tx,
                    std::string(kModelLoadFailedText.pick()) + ": " + denoiser.error());
        return;
    }
    send_report(context.startup_tx, std::nullopt);

    HopProcessor processor(std::move(*denoiser), *context.engine, context.output_rate);

    // MIRVEL_DUMP names a folder that must exist; an empty value names the current folder.
    if (const auto folder = env_path("MIRVEL_DUMP")) {
        auto files = open_dump_files(*folder);
        if (!files) {
            print_diagnostic("MIRVEL_DUMP dosyası açılamadı: " + files.error());
            return;
        }
        processor.dump_to(std::move(files->first), std::move(files->second));
    }

    const std::atomic<bool>& stop = *context.stop;
    ShortSleeper sleeper;
    while (!stop.load(std::memory_order_relaxed)) {
        if (context.input_ring.queued() < kHopSize) {
            sleeper.sleep(kPollInterval);
            continue;
        }
        processor.process(context.input_ring, context.output_ring);
    }
}

std::expected<NamedThread, std::string> spawn_worker(std::string name, WorkerContext context) {
    return NamedThread::spawn(std::move(name), [context = std::move(context)]() mutable {
        worker_main(std::move(context));
    });
}

}  // namespace nalvoro
