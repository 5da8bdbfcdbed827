// Playing into and recording from a real sound server beside the program under test, for the
// live tests (nalvoro-e2e, nalvoro-soak-io).
//
// Both callbacks run on the audio layer's real-time threads and take no lock: a lock shared with
// the test's busy main thread would let a loaded machine hold a stream past the server's buffer,
// and the recordings would carry gaps that the program did not make.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "engine/sample_ring.h"

namespace nalvoro::live {

using Clock = std::chrono::steady_clock;

// The devices the live scripts create on their private sound server.
inline constexpr const char* kMicName = "Fake Microphone";
inline constexpr const char* kFeedName = "Feed of Fake Microphone";
inline constexpr const char* kCableMonitorName = "Monitor of CABLE Input (VB-Audio Virtual Cable)";

// A tool's command line of "--key value" pairs: each of `keys` given once with a non-empty
// value, and nothing else; nullopt otherwise.
std::optional<std::map<std::string, std::string>> parse_options(
    int argc, char** argv, std::initializer_list<std::string> keys);

// The clip a tool plays: a 48 kHz mono WAV's samples, or nullopt with a line on stderr that
// names the tool.
std::optional<std::vector<float>> read_clip(const std::filesystem::path& path, const char* tool);

// Plays into an output on every channel: silence until cue() asks for the first `count` samples
// of the clip, then those (over and over when `loop` is set), then silence again. The stream runs
// all the time, so starting the sound does not disturb the devices under test.
struct Player {
    std::vector<float> clip;
    std::atomic<std::size_t> cued_end{0};    // how much of the clip the last cue plays
    std::atomic<std::uint32_t> cues{0};      // cue() calls so far
    std::atomic<std::uint32_t> finished{0};  // cues the callback has played to their end
    std::atomic<bool> loop{false};

    void cue(std::size_t count) {
        cued_end = std::min(count, clip.size());
        cues.fetch_add(1);
    }
    bool done() const { return finished.load() == cues.load(); }
};

std::unique_ptr<audio::Stream> play(audio::Host& host, const char* name, Player& player);

// Channel 0 of a 48 kHz capture stream, and when its samples became visible to this client: for
// each block, its arrival time minus the duration of all frames so far. The blocks of a stream
// arrive at a steady pace, so the median of these values is the moment frame 0 would have been
// visible, and two recordings of the same server compare on that common time base.
//
// The callback pushes into a lock-free ring; a thread of the recorder's own moves the samples on
// into `samples`, or, with a file, appends them to it, so that a recording of hours needs no room
// reserved up front. `samples` may be read only after finish(). With a second file, each block's
// frame count and visible time (as above, seconds since the origin) go there too, as pairs of
// 32-bit floats: when the device's blocks came late, and by how much.
class Recorder {
  public:
    // Into memory, or appended to `file` (neither file is closed by the recorder).
    explicit Recorder(std::FILE* file = nullptr, std::FILE* block_times = nullptr);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts recording the named input; false (with a line on stderr) when it cannot.
    bool start(audio::Host& host, const char* name, Clock::time_point origin);
    // Stops the stream and moves what is left out of the ring.
    void finish();

    std::uint64_t frames() const { return frames_.load(); }
    // Samples the callback could not queue (the drain thread fell behind); 0 in a sound run.
    std::uint64_t lost() const { return lost_.load(); }
    // Seconds since the origin at which frame 0 was visible.
    double start_time() const;
    const std::vector<float>& samples() const { return samples_; }

  private:
    void drain();

    static constexpr std::size_t kVisibleRoom = 8192;  // blocks timed for the median
    std::FILE* file_;
    std::FILE* block_times_;
    SampleProducer producer_;
    SampleConsumer consumer_;
    SampleProducer times_producer_;  // frames, visible time: two floats a block
    SampleConsumer times_consumer_;
    std::vector<float> block_mono_;  // callback scratch
    std::vector<double> visible_;    // seconds since the origin, one per block (first blocks)
    std::atomic<std::size_t> visible_count_{0};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> lost_{0};
    std::vector<float> samples_;
    std::unique_ptr<audio::Stream> stream_;
    std::atomic<bool> stop_{false};
    std::thread drainer_;
};

}  // namespace nalvoro::live
