// nalvoro-soak-io: the sound around a long run of the real program, for scripts/soak-linux.
//
// Plays the clip over and over into the fake microphone's feed and records, for the given time,
// the fake microphone and the cable's monitor side by side on one time base (see
// live::Recorder), straight to mic.f32 and cable.f32 in OUT_DIR (48 kHz mono raw floats), with
// the microphone's blocks and when each became visible in mic-blocks.f32. Prints
// name=value lines: the offset of the cable recording against the microphone's, the frames of
// each, and what the recorder itself could not keep (0 in a sound run).
//
//   nalvoro-soak-io --clip NOISY.wav --seconds N --out OUT_DIR
//
// The device names are those of the devices scripts/soak-linux creates.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "audio/audio.h"
#include "live_audio.h"
#include "platform/audio_format.h"

namespace nalvoro {
namespace {

using namespace std::chrono_literals;
using live::Clock;
using live::kCableMonitorName;
using live::kFeedName;
using live::kMicName;

struct Options {
    std::filesystem::path clip;
    std::filesystem::path out;
    long seconds = 0;
};

std::optional<Options> parse(int argc, char** argv) {
    const auto given = live::parse_options(argc, argv, {"--clip", "--out", "--seconds"});
    if (!given) {
        return std::nullopt;
    }
    Options options{given->at("--clip"), given->at("--out"),
                    std::strtol(given->at("--seconds").c_str(), nullptr, 10)};
    if (options.seconds <= 0) {
        return std::nullopt;
    }
    return options;
}

struct File {
    explicit File(const std::filesystem::path& path) : handle(std::fopen(path.c_str(), "wb")) {}
    ~File() {
        if (handle != nullptr) {
            std::fclose(handle);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    std::FILE* handle;
};

int run(const Options& options) {
    auto clip = live::read_clip(options.clip, "nalvoro-soak-io");
    if (!clip) {
        return 2;
    }
    File mic_file(options.out / "mic.f32");
    File mic_blocks(options.out / "mic-blocks.f32");
    File cable_file(options.out / "cable.f32");
    if (mic_file.handle == nullptr || mic_blocks.handle == nullptr ||
        cable_file.handle == nullptr) {
        std::fprintf(stderr, "nalvoro-soak-io: cannot write into %s\n",
                     options.out.string().c_str());
        return 1;
    }
    const Clock::time_point origin = Clock::now();
    const std::unique_ptr<audio::Host> host = audio::make_default_host();
    live::Player player;
    player.clip = std::move(*clip);
    player.loop = true;
    live::Recorder mic(mic_file.handle, mic_blocks.handle);
    live::Recorder cable(cable_file.handle);
    auto player_stream = live::play(*host, kFeedName, player);
    if (!player_stream || !mic.start(*host, kMicName, origin) ||
        !cable.start(*host, kCableMonitorName, origin)) {
        return 1;
    }
    player.cue(player.clip.size());
    const auto end = origin + std::chrono::seconds(options.seconds);
    for (long minute = 1; Clock::now() < end; ++minute) {
        std::this_thread::sleep_until(std::min(end, origin + std::chrono::minutes(minute)));
        std::fprintf(stderr, "nalvoro-soak-io: %.0f s recorded\n",
                     static_cast<double>(mic.frames()) / kSampleRate);
    }
    mic.finish();
    cable.finish();
    player_stream.reset();

    std::printf("recording_offset_ms=%.3f\n", (cable.start_time() - mic.start_time()) * 1000.0);
    // When the cable recording's first frame was visible, on the steady clock: lines up the
    // recording with timestamps the program itself may log.
    std::printf(
        "cable_start_steady_s=%.6f\n",
        std::chrono::duration<double>(origin.time_since_epoch()).count() + cable.start_time());
    std::printf("mic_frames=%llu\n", static_cast<unsigned long long>(mic.frames()));
    std::printf("cable_frames=%llu\n", static_cast<unsigned long long>(cable.frames()));
    std::printf("recorder_lost_samples=%llu\n",
                static_cast<unsigned long long>(mic.lost() + cable.lost()));
    return 0;
}

}  // namespace
}  // namespace nalvoro

int main(int argc, char** argv) {
    const auto options = nalvoro::parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: nalvoro-soak-io --clip NOISY.wav --seconds N --out OUT_DIR\n");
        return 2;
    }
    return nalvoro::run(*options);
}
