// The two reference-counted blocks through which the UI, the controller, the processing worker
// and the stream callbacks meet, and the one message the worker sends the controller.
//
// Access rules (every atomic below uses relaxed ordering: no field orders any other memory):
// - flags are single bytes read and written without a lock;
// - the counters grow only by atomic add, `max_period_frames` only by `raise_atomic_maximum`;
// - `recording` is touched only under `recording_lock`, the names only under `selection_lock`,
//   `status_text` only under `status_lock`. No code path holds two of these mutexes at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nalvoro {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the shared counters, levels and flags must be lock-free");

// The voice-test take, 48 kHz mono. The worker appends one hop to each, `raw` first, in one
// critical section, so both always hold the same number of samples (a multiple of 480).
struct VoiceTestRecording {
    std::vector<float> raw;    // hops as taken from the input ring, before conditioning
    std::vector<float> clean;  // the same hops denoised (conditioned when denoising failed)
};

// Audio state shared by the UI, the controller, the worker and the stream callbacks.
// Create it once with std::make_shared; a rebuilt pipeline keeps it, counters and all.
struct EngineShared {
    EngineShared() = default;
    EngineShared(const EngineShared&) = delete;
    EngineShared& operator=(const EngineShared&) = delete;

    std::atomic<std::uint64_t> preset_index{0};  // VoicePreset; above 3 acts as Natural
    std::mutex recording_lock;
    VoiceTestRecording recording;  // guarded by recording_lock
    // Never reset: they count from the start of the program, across pipelines.
    std::atomic<std::uint64_t> underrun_frames{0};     // output frames written as silence
    // Output samples trimmed for latency, or dropped because the output ring was full.
    std::atomic<std::uint64_t> dropped_samples{0};
    std::atomic<std::uint64_t> input_lost_samples{0};  // captured samples the ring had no room for
    std::atomic<std::uint64_t> max_period_frames{0};   // largest output callback, in frames
    std::atomic<float> input_level{0.0f};   // RMS of the last raw hop; kept while no worker runs
    std::atomic<float> output_level{0.0f};  // RMS of the last processed hop (before resampling)
    std::atomic<bool> restart_requested{false};  // a stream failed; the controller rebuilds
    std::atomic<bool> recording_active{false};   // the voice test is recording
};

// Control state written by the UI and read by the controller.
struct ControlBlock {
    explicit ControlBlock(std::shared_ptr<EngineShared> shared) : engine(std::move(shared)) {}
    ControlBlock(const ControlBlock&) = delete;
    ControlBlock& operator=(const ControlBlock&) = delete;

    const std::shared_ptr<EngineShared> engine;  // set once at creation
    std::mutex selection_lock;
    std::string mic_name;     // guarded by selection_lock
    std::string output_name;  // guarded by selection_lock
    std::mutex status_lock;
    std::string status_text;                    // guarded by status_lock; empty when all is well
    std::atomic<bool> enabled{false};           // noise suppression wanted
    std::atomic<bool> make_default{false};      // keep the cable the default microphone
    std::atomic<bool> quit_requested{false};    // the program is to end
    std::atomic<bool> pipeline_running{false};  // a pipeline exists after the last cycle
};

// Raises `counter` to `value` unless it already holds at least that much. Lock-free; safe
// against concurrent raisers (compare-exchange, retrying with the value found).
inline void raise_atomic_maximum(std::atomic<std::uint64_t>& counter, std::uint64_t value) {
    std::uint64_t seen = counter.load(std::memory_order_relaxed);
    while (seen < value && !counter.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// The worker's one message to the controller: nothing when the model loaded, otherwise the
// failure text ("Model failed to load: ..." in the UI language of that moment).
using WorkerStartupReport = std::optional<std::string>;

}  // namespace nalvoro
