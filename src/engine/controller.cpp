#include "engine/controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/device_lookup.h"
#include "engine/sample_ring.h"
#include "engine/stream_callbacks.h"
#include "platform/ui_language.h"
#include "engine/worker.h"
#include "platform/env.h"
#include "winmic/cable_volume.h"
#include "winmic/data_folder.h"
#include "winmic/default_switch.h"
#include "winmic/endpoint_queries.h"

// Map of this file:
//   [texts]     user-visible texts and the diagnostic line formats
//   [build]     one pipeline build and the clean-up of a failed one
//   [default]   the default-microphone step of a cycle
//   [cycle]     one controller cycle, the loop and the thread body

namespace nalvoro {
namespace {

// ------------------------------------------------------------------------------------ [texts]

constexpr UiText kAudioStopped{"Ses işleme durdu", "Audio processing stopped"};
// The retry suffix is Turkish in both languages.
constexpr std::string_view kRetrySuffix = " — yeniden deneniyor…";

// Why the cable was not made the default microphone; shown in the status line.
constexpr UiText kNoWayBack{
    "Varsayılan mikrofon değiştirilmedi: geri dönülecek bir mikrofon yok",
    "Default microphone not changed: there is no microphone to return to"};
constexpr UiText kWayBackNotSaved{
    "Varsayılan mikrofon değiştirilmedi: önceki mikrofon kaydedilemedi",
    "Default microphone not changed: the previous microphone could not be saved"};

constexpr std::size_t kInputRingSamples = kSampleRate;  // one second
constexpr float kFullVolumeThreshold = 0.999f;

// A value with exactly `decimals` digits after the point; not-a-number and infinities are
// spelled "NaN", "inf" and "-inf".
std::string fixed_text(double value, int decimals) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string started_line(const std::string& mic, const std::string& output) {
    return "başladı: " + mic + " -> " + output;
}

std::string start_failed_line(const std::string& mic, const std::string& output,
                              const std::string& failure) {
    return "başlatılamadı (" + mic + " -> " + output + "): " + failure;
}

std::string volume_line(const CableVolume& entry) {
    const float percent = entry.previous_level * 100.0f;  // single precision, as the level is
    return "ses seviyesi %100 yapıldı: " + entry.name + " (önce %" + fixed_text(percent, 0) + ")";
}

std::string level_line(const EngineShared& engine) {
    const auto load = [](const std::atomic<std::uint64_t>& counter) {
        return std::to_string(counter.load(std::memory_order_relaxed));
    };
    return "seviye: giriş " + fixed_text(engine.input_level.load(std::memory_order_relaxed), 6) +
           " çıkış " + fixed_text(engine.output_level.load(std::memory_order_relaxed), 6) +
           " | boş kalan " + load(engine.underrun_frames) + " atılan " +
           load(engine.dropped_samples) + " giriş kaybı " + load(engine.input_lost_samples) +
           " | en büyük periyot " + load(engine.max_period_frames);
}

// ------------------------------------------------------------------------------------ [build]

// Build steps 1 to 10. On failure everything made so far is released in the reverse order of
// its making (the locals below are declared in build order for that reason), except where a
// step says otherwise: a worker that did not report is let go without a join, and a failed start
// tears the assembled pipeline down worker first.
std::expected<AudioPipeline, std::string> build_pipeline(
    ControllerServices& services, const std::shared_ptr<EngineShared>& engine,
    const std::string& mic_name, const std::string& output_name) {
    // 1, 2. Devices by exact name.
    auto mic = find_device_by_name(services.host, audio::Direction::Input, mic_name);
    if (!mic) {
        return std::unexpected(std::move(mic.error()));
    }
    auto output = find_device_by_name(services.host, audio::Direction::Output, output_name);
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }

    // 3. Their own default configurations.
    const auto mic_config = (*mic)->default_input_config();
    if (!mic_config) {
        return std::unexpected(mic_config.error());
    }
    const auto output_config = (*output)->default_output_config();
    if (!output_config) {
        return std::unexpected(output_config.error());
    }

    // 4. Only f32 devices; the microphone is named first when neither is.
    if (mic_config->sample_format != audio::SampleFormat::F32) {
        return std::unexpected(unsupported_format_text(mic_config->sample_format));
    }
    if (output_config->sample_format != audio::SampleFormat::F32) {
        return std::unexpected(unsupported_format_text(output_config->sample_format));
    }
    const std::uint32_t output_rate = output_config->sample_rate;

    // 5. Rings: one second each; the output starts with 10 ms of silence.
    SampleRingEnds input_ring = make_sample_ring(kInputRingSamples);
    SampleRingEnds output_ring = make_sample_ring(output_rate);
    {
        const std::vector<float> silence(output_rate / 100, 0.0f);
        output_ring.producer.push(silence);
    }

    // 6. Streams, built stopped.
    const audio::StreamConfig capture_config{mic_config->channels, mic_config->sample_rate,
                                             audio::SampleFormat::F32};
    auto capture = services.host.build_input_stream(
        **mic, capture_config,
        [state = make_input_callback_state(std::move(input_ring.producer), engine,
                                           mic_config->channels, mic_config->sample_rate)](
            std::span<const float> block) mutable { on_capture_data(state, block); },
        [context = StreamErrorContext{"giriş", engine}](std::string_view text) {
            on_stream_error(context, text);
        });
    if (!capture) {
        return std::unexpected(std::move(capture.error()));
    }
    const audio::StreamConfig render_config{output_config->channels, output_rate,
                                            audio::SampleFormat::F32};
    auto render = services.host.build_output_stream(
        **output, render_config,
        [state = make_output_callback_state(engine, std::move(output_ring.consumer),
                                            output_config->channels, output_rate)](
            std::span<float> block) mutable { on_output_data(state, block); },
        [context = StreamErrorContext{"çıkış", engine}](std::string_view text) {
            on_stream_error(context, text);
        });
    if (!render) {
        return std::unexpected(std::move(render.error()));
    }

    // 7. The worker, with its stop flag and the startup channel.
    auto worker_stop = std::make_shared<std::atomic<bool>>(false);
    std::promise<WorkerStartupReport> startup_tx;
    std::future<WorkerStartupReport> startup_rx = startup_tx.get_future();
    auto worker = spawn_worker("df-worker", WorkerContext{
                                                .startup_tx = std::move(startup_tx),
                                                .engine = engine,
                                                .stop = worker_stop,
                                                .input_ring = std::move(input_ring.consumer),
                                                .output_ring = std::move(output_ring.producer),
                                                .output_rate = output_rate,
                                                .load_denoiser = services.load_denoiser,
                                            });
    if (!worker) {
        return std::unexpected(std::move(worker.error()));
    }

    // 8. Wait for the worker's one report, without a time limit.
    WorkerStartupReport report;
    try {
        report = startup_rx.get();
    } catch (const std::future_error&) {
        // Closed without a report: the worker ended before it got that far.
        worker->detach();
        return std::unexpected(audio_stopped_text());
    }
    if (report) {
        worker->detach();  // it ends by itself right after its report
        return std::unexpected(std::move(*report));
    }

    AudioPipeline pipeline{
        .input_stream = std::move(*capture),
        .output_stream = std::move(*render),
        .worker_stop = std::move(worker_stop),
        .worker = std::move(*worker),
    };

    // 9. Start the capture stream, then the render stream.
    for (audio::Stream* stream : {pipeline.input_stream.get(), pipeline.output_stream.get()}) {
        if (auto started = stream->start(); !started) {
            stop_pipeline(pipeline);
            return std::unexpected(std::move(started.error()));
        }
    }

    // 10. The channel and the device handles go with this scope.
    return pipeline;
}

// Build steps 11 and 12, once the pipeline runs.
void announce_pipeline(ControllerServices& services, const std::string& mic_name,
                       const std::string& output_name) {
    for (const CableVolume& entry : raise_cable_volume(services.endpoints)) {
        if (entry.previous_level < kFullVolumeThreshold) {  // false for NaN: no line
            print_diagnostic(volume_line(entry));
        }
    }
    print_diagnostic(started_line(mic_name, output_name));
}

// ---------------------------------------------------------------------------------- [default]

// Makes the cable's capture end the default for every role when any role points elsewhere, but
// only with a way back on disk: a sound saved list is kept (never overwritten, also not by a
// list holding the cable itself after a crash); otherwise the current defaults are saved and read
// back first, the cable's ID included for the roles that already held it. Gives the reason for
// the status line when it did not switch.
std::optional<std::string> keep_cable_as_default(EndpointServices& endpoints) {
    const std::optional<EndpointIdList> ids = current_default_capture_ids(endpoints);
    const std::optional<std::string> cable = find_cable_capture_id(endpoints);
    if (!ids || !cable) {
        return std::nullopt;
    }
    bool all_cable = true;
    for (const std::string& id : *ids) {
        all_cable = all_cable && id == *cable;
    }
    if (all_cable) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::string>> present = present_capture_ids(endpoints);
    if (!present) {
        return std::nullopt;  // nothing can be checked: leave the defaults as they are
    }
    const std::optional<EndpointIdList> saved = read_saved_default_ids();
    if (!saved || !is_way_back(*saved, *cable, *present)) {
        // Missing, unreadable or stale: the current defaults replace it when they lead back.
        if (!is_way_back(*ids, *cable, *present)) {
            // A role whose default vanished between the two queries: the next cycle sees anew.
            // Only when no role has a microphone is there truly none to return to.
            if (leads_to_a_microphone(*ids, *cable, *present)) {
                return std::nullopt;
            }
            return std::string(kNoWayBack.pick());
        }
        if (auto written = save_default_ids(*ids); !written) {
            return std::string(kWayBackNotSaved.pick()) + " (" + written.error() + ")";
        }
    }
    (void)set_default_capture_endpoint(endpoints, *cable);
    return std::nullopt;
}

// ------------------------------------------------------------------------------------ [cycle]

struct ControllerState {
    std::optional<AudioPipeline> pipeline;
    std::string built_mic;  // names of the last successful build
    std::string built_output;
    // The last failure line printed; a retry that fails the same way says nothing new.
    std::string last_failure_line;
};

void set_status(ControlBlock& control, std::string text) {
    std::lock_guard lock(control.status_lock);
    control.status_text = std::move(text);
}

// One cycle; false when it was the last.
bool run_cycle(ControlBlock& control, ControllerServices& services, ControllerState& state) {
    EngineShared& engine = *control.engine;

    // 1, 2. What is wanted, copied.
    const bool quit = control.quit_requested.load(std::memory_order_relaxed);
    const bool enabled = control.enabled.load(std::memory_order_relaxed);
    const bool wanted = enabled && !quit;
    std::string mic_name;
    std::string output_name;
    {
        std::lock_guard lock(control.selection_lock);
        mic_name = control.mic_name;
        output_name = control.output_name;
    }

    // 3. Keep the running pipeline only while it still fits.
    if (state.pipeline) {
        AudioPipeline& running = *state.pipeline;
        const bool fits = wanted && !engine.restart_requested.load(std::memory_order_relaxed) &&
                          running.worker && !running.worker->finished() &&
                          mic_name == state.built_mic && output_name == state.built_output;
        if (!fits) {
            stop_pipeline(running);
            state.pipeline.reset();
        }
    }

    // 4. Build when wanted and none runs.
    std::optional<std::string> failure;
    if (!state.pipeline && wanted) {
        engine.restart_requested.store(false, std::memory_order_relaxed);
        auto built = build_pipeline(services, control.engine, mic_name, output_name);
        if (built) {
            state.pipeline = std::move(*built);
            announce_pipeline(services, mic_name, output_name);
            state.built_mic = mic_name;
            state.built_output = output_name;
        } else {
            failure = std::move(built.error());
        }
    }

    // The status is published once, after step 7, so the panel never reads a text that is about
    // to be replaced (an emptied refusal would blink).
    std::string status;
    if (failure) {
        // 5. Report the failure; the next cycle tries again.
        std::string line = start_failed_line(mic_name, output_name, *failure);
        if (line != state.last_failure_line) {
            print_diagnostic(line);
            state.last_failure_line = std::move(line);
        }
        status = *failure + std::string(kRetrySuffix);
        control.pipeline_running.store(false, std::memory_order_relaxed);
    } else {
        // 6. All is well (running, or nothing wanted).
        state.last_failure_line.clear();
        control.pipeline_running.store(state.pipeline.has_value(), std::memory_order_relaxed);
        if (state.pipeline && env_present("MIRVEL_DEBUG")) {
            print_diagnostic(level_line(engine));
        }
    }

    // 7. Default microphone.
    if (wanted && control.make_default.load(std::memory_order_relaxed)) {
        // A failed build keeps its own text; it is the more urgent one.
        if (auto refused = keep_cable_as_default(services.endpoints); refused && !failure) {
            status = std::move(*refused);
        }
    } else {
        (void)restore_default_mic(services.endpoints);
    }
    set_status(control, std::move(status));

    // 8. The last cycle: a second restore in case the first one failed, and no sleep. Nothing
    // feeds the cable from now on: when the saved microphone is unplugged, another one stands in
    // (the selected one when present) for the roles a cable holds, and the list stays for when
    // it is back; either way a default left unrestored is told.
    if (quit) {
        if (state.pipeline) {
            stop_pipeline(*state.pipeline);
            state.pipeline.reset();
        }
        const RestoreResult last = restore_default_mic_at_exit(services.endpoints, mic_name);
        if (last.kept_file()) {
            print_diagnostic(restore_report_line(last));
        }
        return false;
    }

    // 9.
    services.sleep(kControllerCycleSleep);
    return true;
}

}  // namespace

std::string audio_stopped_text() {
    return std::string(kAudioStopped.pick());
}

void stop_pipeline(AudioPipeline& pipeline) {
    if (pipeline.worker_stop) {
        pipeline.worker_stop->store(true, std::memory_order_relaxed);
    }
    if (std::optional<NamedThread> worker = std::exchange(pipeline.worker, std::nullopt)) {
        if (worker->joinable()) {
            worker->join();  // a failed end is not our concern here
        }
    }
    pipeline.input_stream.reset();
    pipeline.output_stream.reset();
    pipeline.worker_stop.reset();
}

void controller_loop(std::shared_ptr<ControlBlock> control, ControllerServices& services) {
    ControllerState state;
    while (run_cycle(*control, services, state)) {
    }
}

void sleep_unless_quit(const ControlBlock& control, std::chrono::nanoseconds duration) {
    constexpr std::chrono::milliseconds kSlice{20};
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!control.quit_requested.load(std::memory_order_relaxed)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(until - now, kSlice));
    }
}

void supervisor_main(std::shared_ptr<ControlBlock> control) {
    const std::unique_ptr<audio::Host> host = audio::make_default_host();
    const std::unique_ptr<EndpointServices> endpoints = make_platform_endpoint_services();
    const ControlBlock& watched = *control;  // kept alive by controller_loop's reference
    ControllerServices services{
        .host = *host,
        .endpoints = *endpoints,
        .sleep = [&watched](std::chrono::nanoseconds duration) {
            sleep_unless_quit(watched, duration);
        },
    };
    controller_loop(std::move(control), services);
}

}  // namespace nalvoro
