// The processing worker: the body of the "df-worker" thread, one per running pipeline.
//
// It loads the model, sends the controller its one WorkerStartupReport, then takes 480-sample
// hops from the input ring (polling every 1 ms while fewer are queued, and working through a
// backlog back to back), conditions, denoises, records for the voice test, applies the voice
// effect, clamps, measures the levels, converts to the output rate and pushes into the output
// ring. With MIRVEL_DUMP set it also writes "in.f32" and "out.f32" into that folder.
//
// How a controller runs one (the startup channel is a promise/future pair; a promise destroyed
// without a value is the closed channel, which future::get reports as broken_promise):
//   std::promise<WorkerStartupReport> startup_tx;
//   std::future<WorkerStartupReport> startup_rx = startup_tx.get_future();
//   auto worker = spawn_worker("df-worker", WorkerContext{std::move(startup_tx), engine, stop,
//                                                         std::move(input_consumer),
//                                                         std::move(output_producer), rate});
//   ... startup_rx.get() ...; later: stop->store(true); worker->join();
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "denoiser/denoiser.h"
#include "engine/effects.h"
#include "engine/input_conditioner.h"
#include "engine/resampler.h"
#include "engine/sample_ring.h"
#include "engine/shared_access.h"
#include "engine/shared_state.h"
#include "platform/ui_language.h"
#include "platform/shared_file.h"
#include "platform/thread.h"

namespace nalvoro {

// Everything the worker thread receives and owns; released when the worker ends.
struct WorkerContext {
    std::promise<WorkerStartupReport> startup_tx;  // sending end of the startup channel
    std::shared_ptr<EngineShared> engine;
    std::shared_ptr<std::atomic<bool>> stop;  // the pipeline's stop flag
    SampleConsumer input_ring;                // 48 kHz mono from the capture callback
    SampleProducer output_ring;               // output-rate samples for the render callback
    std::uint32_t output_rate = kSampleRate;  // of the output device, Hz
    DenoiserLoader load_denoiser = create_denoiser;
};

// What the worker holds once its model has loaded, and its per-hop step: everything of the
// worker but the thread, the startup report and the polling. Benchmarks drive it directly.
class HopProcessor {
  public:
    // Fresh conditioner, an effect chain for the preset selected now, a resampler from 48 kHz
    // to `output_rate`, and room for the longest resampled hop. `engine` must outlive it.
    HopProcessor(Denoiser denoiser, EngineShared& engine, std::uint32_t output_rate);

    // From now on, appends every raw hop to `in` and every processed hop to `out`.
    void dump_to(SharedWriteFile in, SharedWriteFile out);

    // One hop: takes 480 samples from `input` (call only when that many are queued), conditions,
    // denoises, records, applies the effect, clamps, stores the levels, resamples, dumps, and
    // pushes into `output` (what does not fit is dropped and added to `dropped_samples`). Allocates nothing beyond the
    // inference runtime's per-run objects, the growth of a voice-test take and a failed hop's
    // error text.
    void process(SampleConsumer& input, SampleProducer& output);

  private:
    struct DumpFiles {
        SharedWriteFile in;   // every raw hop
        SharedWriteFile out;  // every processed hop, at 48 kHz
    };

    Denoiser denoiser_;
    EngineShared& engine_;
    std::array<float, kHopSize> conditioned_hop_{};
    std::array<float, kHopSize> processed_hop_{};
    Resampler output_resampler_;
    std::vector<float> out_block_;
    InputConditioner conditioner_;
    EffectChain effects_;
    std::array<float, kHopSize> raw_hop_{};
    std::optional<DumpFiles> dumps_;
};

// The voice test's take stops at kVoiceTestLimitSamples (20 s) in each of its two vectors; a
// recording starts with start_voice_test_recording (engine/shared_access.h), which reserves that.

// Sets flush-to-zero and denormals-are-zero for the calling thread's floating-point unit (SSE
// control register; nothing on processors without it). The filters' and the model's states
// decay into subnormal numbers after silence, which cost many times a normal operation; flushed,
// they become zero, and normal signals come out the same. The worker calls it once at its start.
void flush_denormals_to_zero();

// Prefix of the startup report when the model does not load; ": " and the loader's text follow.
inline constexpr UiText kModelLoadFailedText{"Model yüklenemedi", "Model failed to load"};

// The "df-worker" thread body. Returns when `stop` is seen set, right after a failed model load
// (having reported it), or when a dump file cannot be created (having reported success).
void worker_main(WorkerContext context);

// Starts `worker_main` on a thread called `name` ("df-worker"). On failure the context is
// released unrun, which closes the startup channel without a report.
std::expected<NamedThread, std::string> spawn_worker(std::string name, WorkerContext context);

}  // namespace nalvoro
