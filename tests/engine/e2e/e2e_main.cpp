// nalvoro-e2e: the live pipeline end to end on a real PulseAudio server, without the GUI.
//
// It plays the shell's part: creates the two shared blocks, selects the fake microphone and the
// virtual cable, switches suppression and "make default" on, and runs the real controller on a
// "supervisor" thread with the PulseAudio audio host and endpoint services. Then, in order:
//   0. starts its own player and recordings first, so the null sinks run at a low latency;
//   1. waits for the first pipeline and checks that the default source became the cable's
//      monitor;
//   2. records the microphone and the cable's monitor side by side (each block timestamped, so
//      the two recordings share one time base) while it plays the noisy clip into the
//      microphone's feed;
//   3. unloads the fake microphone's module, loads it again and times the rebuild;
//   4. plays a second of the clip again and checks that it reaches the cable;
//   5. quits and checks that the previous default source is back.
// It writes mic.f32 and cable.f32 (48 kHz mono raw floats) into OUT_DIR and prints one
// name=value per line; scripts/e2e-linux computes latency and SI-SDR from the recordings.
//
//   nalvoro-e2e --clip NOISY.wav --out OUT_DIR --mic-module "ARGS of module-remap-source"
//
// The device names are those of the devices scripts/e2e-linux creates.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "engine/controller.h"
#include "engine/device_lookup.h"
#include "engine/shared_state.h"
#include "live_audio.h"
#include "platform/audio_format.h"
#include "platform/diagnostics.h"
#include "platform/ui_language.h"
#include "winmic/endpoint_services.h"

extern char** environ;

namespace nalvoro {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using live::kCableMonitorName;
using live::kFeedName;
using live::kMicName;
constexpr const char* kCableName = "CABLE Input (VB-Audio Virtual Cable)";
constexpr std::uint32_t kRate = kSampleRate;

double seconds_since(Clock::time_point origin) {
    return std::chrono::duration<double>(Clock::now() - origin).count();
}

// ------------------------------------------------------------------------------ processes

// Runs a program (looked up on PATH, never through a shell) and returns its standard output, or
// nothing when it cannot be started or exits with a failure.
std::optional<std::string> run_program(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    std::string out;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(pipe_fds[0]);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

std::string default_source() {
    return run_program({"pactl", "get-default-source"}).value_or("<unknown>");
}

// ------------------------------------------------------------------------------ recording

using live::Player;
using live::Recorder;

bool write_raw(const std::filesystem::path& path, const std::vector<float>& samples) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return static_cast<bool>(file);
}

// ------------------------------------------------------------------------------ controller

// The controller's diagnostic lines, printed and kept with their time.
struct Diagnostics {
    std::mutex lock;
    std::vector<std::pair<double, std::string>> lines;

    // Time of the first line starting with `prefix` at or after `after`; negative when none.
    double first(std::string_view prefix, double after) {
        std::lock_guard guard(lock);
        for (const auto& [time, line] : lines) {
            if (time >= after && line.starts_with(prefix)) {
                return time;
            }
        }
        return -1.0;
    }
    int count(std::string_view prefix, double after) {
        std::lock_guard guard(lock);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& entry) {
            return entry.first >= after && entry.second.starts_with(prefix);
        }));
    }
};

// A line of this program's own in the log, with its time.
void note(Clock::time_point origin, const char* what) {
    std::fprintf(stderr, "[%7.3f] e2e: %s\n", seconds_since(origin), what);
}

template <typename Predicate>
bool wait_until(Predicate ready, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct Options {
    std::filesystem::path clip;
    std::filesystem::path out;
    std::string mic_module;
};

std::optional<Options> parse(int argc, char** argv) {
    const auto given = live::parse_options(argc, argv, {"--clip", "--out", "--mic-module"});
    if (!given) {
        return std::nullopt;
    }
    return Options{given->at("--clip"), given->at("--out"), given->at("--mic-module")};
}

int run(const Options& options) {
    auto clip = live::read_clip(options.clip, "nalvoro-e2e");
    if (!clip) {
        return 2;
    }
    const Clock::time_point origin = Clock::now();
    const std::string source_before = default_source();

    // 0. Warm-up: the player (silence for now) and both recordings run before the pipeline. An
    // idle null sink renders seconds ahead; these streams bring its latency down first, so the
    // pipeline meets devices that behave like sound cards.
    note(origin, "warming up the devices");
    const std::unique_ptr<audio::Host> probe = audio::make_default_host();
    Recorder mic_recorder;
    Recorder cable_recorder;
    Player player;
    player.clip = std::move(*clip);
    auto player_stream = live::play(*probe, kFeedName, player);
    if (!player_stream || !mic_recorder.start(*probe, kMicName, origin) ||
        !cable_recorder.start(*probe, kCableMonitorName, origin)) {
        return 1;
    }
    const auto has_data = [](const Recorder& recorder) { return recorder.frames() > 0; };
    if (!wait_until([&] { return has_data(mic_recorder) && has_data(cable_recorder); }, 10s)) {
        std::fprintf(stderr, "nalvoro-e2e: the devices deliver nothing\n");
        return 1;
    }

    // The shell's part: the blocks, the selection and the switches, then the controller.
    set_english_ui(true);
    auto control = std::make_shared<ControlBlock>(std::make_shared<EngineShared>());
    EngineShared& engine = *control->engine;
    engine.preset_index = 3;  // Natural: no voice effect, so the file tool's chain is comparable
    control->mic_name = kMicName;
    control->output_name = kCableName;
    control->make_default = true;
    control->enabled = true;

    const std::unique_ptr<audio::Host> host = audio::make_default_host();
    const std::unique_ptr<EndpointServices> endpoints = make_platform_endpoint_services();
    Diagnostics diagnostics;
    ControllerServices services{
        .host = *host,
        .endpoints = *endpoints,
        .sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); },
    };
    // Every diagnostic line still reaches the standard error stream, stamped with its time.
    replace_diagnostic_sink([&](std::string_view line) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%7.3f] ", seconds_since(origin));
        write_diagnostic_to_stderr(stamp + std::string(line));
        std::lock_guard guard(diagnostics.lock);
        diagnostics.lines.emplace_back(seconds_since(origin), std::string(line));
    });
    // The standard error stream again before `diagnostics` goes.
    struct RestoreSink {
        ~RestoreSink() { replace_diagnostic_sink({}); }
    } restore_sink;
    note(origin, "starting the controller");
    auto supervisor = NamedThread::spawn("supervisor", [control, &services]() mutable {
        controller_loop(std::move(control), services);
    });
    if (!supervisor) {
        std::fprintf(stderr, "nalvoro-e2e: %s\n", supervisor.error().c_str());
        return 1;
    }
    const auto quit = [&] {
        control->quit_requested = true;
        if (supervisor->joinable()) {
            supervisor->join();
        }
    };

    // 1. The first pipeline, and the default source switched to the cable's monitor.
    if (!wait_until([&] { return control->pipeline_running.load(); }, 20s)) {
        std::fprintf(stderr, "nalvoro-e2e: no pipeline within 20 s\n");
        quit();
        return 1;
    }
    const double pipeline_started = diagnostics.first("başladı", 0.0);
    std::string source_running;
    wait_until([&] { return (source_running = default_source()) != source_before; }, 3s);

    // 2. The clip into the microphone's feed, once the first second of the pipeline has passed
    // (underruns are counted from there).
    std::this_thread::sleep_until(origin +
                                  std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(pipeline_started + 1.0)));
    const std::uint64_t underruns_at_one_second = engine.underrun_frames.load();
    std::this_thread::sleep_for(300ms);
    note(origin, "playing the clip");
    player.cue(player.clip.size());
    wait_until([&] { return player.done(); },
               std::chrono::seconds(player.clip.size() / kRate) + 30s);
    std::this_thread::sleep_for(500ms);
    const std::uint64_t underruns_after = engine.underrun_frames.load();
    mic_recorder.finish();
    cable_recorder.finish();

    // 3. The microphone goes away and comes back.
    note(origin, "unloading the microphone");
    run_program({"pactl", "unload-module", "module-remap-source"});
    wait_until([&] { return !control->pipeline_running.load(); }, 3s);
    std::this_thread::sleep_for(1200ms);  // a few failed cycles without the device
    const bool reloaded =
        run_program({"pactl", "load-module", "module-remap-source", options.mic_module})
            .has_value();
    const double returned = seconds_since(origin);
    note(origin, "microphone loaded again");
    wait_until([&] { return diagnostics.first("başladı", returned) >= 0; }, 5s);
    const double rebuilt = diagnostics.first("başladı", returned);
    const int failed_after_return = diagnostics.count("başlatılamadı", returned);

    // 4. Sound reaches the cable again.
    Recorder after_recorder;
    after_recorder.start(*probe, kCableMonitorName, origin);
    player.cue(2 * kRate);
    wait_until([&] { return player.done(); }, 10s);
    std::this_thread::sleep_for(300ms);
    after_recorder.finish();
    player_stream.reset();
    double after_energy = 0.0;
    for (const float v : after_recorder.samples()) {
        after_energy += static_cast<double>(v) * v;
    }
    const double after_rms = after_recorder.samples().empty()
                                 ? 0.0
                                 : std::sqrt(after_energy / after_recorder.samples().size());

    // 5. Quit: the previous default source comes back.
    note(origin, "quitting");
    quit();
    const std::string source_after = default_source();

    write_raw(options.out / "mic.f32", mic_recorder.samples());
    write_raw(options.out / "cable.f32", cable_recorder.samples());

    std::printf("default_source_before=%s\n", source_before.c_str());
    std::printf("default_source_running=%s\n", source_running.c_str());
    std::printf("default_source_after=%s\n", source_after.c_str());
    std::printf("default_switched=%d\n", source_running == "cable.monitor" ? 1 : 0);
    std::printf("default_restored=%d\n", source_after == source_before ? 1 : 0);
    std::printf("pipeline_start_s=%.3f\n", pipeline_started);
    std::printf("recording_offset_ms=%.3f\n",
                (cable_recorder.start_time() - mic_recorder.start_time()) * 1000.0);
    std::printf("underrun_frames=%llu\n",
                static_cast<unsigned long long>(engine.underrun_frames.load()));
    std::printf("dropped_samples=%llu\n",
                static_cast<unsigned long long>(engine.dropped_samples.load()));
    std::printf("input_lost_samples=%llu\n",
                static_cast<unsigned long long>(engine.input_lost_samples.load()));
    std::printf("max_period_frames=%llu\n",
                static_cast<unsigned long long>(engine.max_period_frames.load()));
    std::printf("underruns_after_first_second=%llu\n",
                static_cast<unsigned long long>(underruns_after - underruns_at_one_second));
    std::printf("microphone_reloaded=%d\n", reloaded ? 1 : 0);
    if (rebuilt >= 0) {
        std::printf("rebuild_ms=%.0f\n", (rebuilt - returned) * 1000.0);
    } else {
        std::printf("rebuild_ms=none\n");
    }
    std::printf("rebuild_cycles=%d\n", rebuilt >= 0 ? failed_after_return + 1 : -1);
    std::printf("signal_after_return_rms=%.6f\n", after_rms);
    return 0;
}

}  // namespace
}  // namespace nalvoro

int main(int argc, char** argv) {
    const auto options = nalvoro::parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: nalvoro-e2e --clip NOISY.wav --out OUT_DIR --mic-module ARGS\n");
        return 2;
    }
    return nalvoro::run(*options);
}
