// The audio controller: the "supervisor" thread that builds, watches and rebuilds the live
// pipeline (microphone -> capture stream -> input ring -> "df-worker" -> output ring -> render
// stream -> virtual cable) and keeps the cable the default microphone while suppression runs.
//
// Every cycle it copies what the shell wants from the ControlBlock (`enabled`, `quit_requested`,
// the two device names), tears the pipeline down when it no longer fits (suppression off, a
// stream error, an ended worker, other names), builds one when suppression is wanted and none
// runs, publishes `status_text` and `pipeline_running`, switches or restores the default
// microphone, and sleeps 500 ms. A failed build is retried in the next cycle; its "başlatılamadı"
// line is printed once, and again only when the line changes or after a cycle without a failure
// (a missing cable would otherwise print it twice a second). The loop ends only
// in the cycle that sees `quit_requested`, after restoring the default microphone twice; the
// second time an unplugged saved microphone is stood in for by a present one (the selected
// microphone when present), and a default left unrestored is told on the standard error stream.
//
// How the shell runs it:
//   auto supervisor = NamedThread::spawn("supervisor",
//       [control]() mutable { supervisor_main(std::move(control)); });
//   ... later: control->quit_requested = true; supervisor->join();
// Tests call controller_loop on their own thread with a fake host, fake endpoint services and a
// sleep hook that drives the scenario between cycles.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio.h"
#include "denoiser/denoiser.h"
#include "platform/diagnostics.h"
#include "engine/shared_state.h"
#include "engine/supervisor.h"
#include "platform/thread.h"
#include "winmic/endpoint_services.h"

namespace nalvoro {

inline constexpr std::chrono::milliseconds kControllerCycleSleep{500};

// The running pipeline, owned by the controller alone.
struct AudioPipeline {
    std::unique_ptr<audio::Stream> input_stream;   // the microphone, f32
    std::unique_ptr<audio::Stream> output_stream;  // the cable output, f32
    std::shared_ptr<std::atomic<bool>> worker_stop;
    std::optional<NamedThread> worker;  // "df-worker"; emptied when stop_pipeline joins it
};

// What the controller works with besides the ControlBlock. The program passes the platform's
// (supervisor_main); tests pass fakes. All of it must outlive controller_loop.
struct ControllerServices {
    audio::Host& host;
    EndpointServices& endpoints;
    // The pause at the end of every cycle but the last (always kControllerCycleSleep).
    std::function<void(std::chrono::nanoseconds)> sleep;
    // How each new worker loads its model (the program: the embedded model).
    DenoiserLoader load_denoiser = create_denoiser;
};

// "Ses işleme durdu" / "Audio processing stopped", in the UI language of this moment.
std::string audio_stopped_text();

// Tears a pipeline down: stop flag, join the worker (however it ended), release the capture
// stream, then the render stream, then the stop flag. Streams go only after the worker is gone.
void stop_pipeline(AudioPipeline& pipeline);

// Sleeps for `duration`, but returns as soon as `quit_requested` is seen (checked every 20 ms):
// the program's cycle sleep, so a quit does not wait out the rest of it.
void sleep_unless_quit(const ControlBlock& control, std::chrono::nanoseconds duration);

// Runs cycles until one sees `quit_requested`; releases `control` when it returns. Never fails.
void controller_loop(std::shared_ptr<ControlBlock> control, ControllerServices& services);

// supervisor_main (engine/supervisor.h) is controller_loop over the platform's audio host and
// endpoint services.

}  // namespace nalvoro
