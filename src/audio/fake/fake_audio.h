// A scripted audio system for tests: devices, failures and a clock that the test drives.
//
//   auto audio = FakeAudio::create();
//   const FakeDeviceId mic = audio->add_device(Direction::Input, {"Mic", 1, 44100});
//   const FakeDeviceId cable = audio->add_device(Direction::Output, {"CABLE Input", 2, 48000});
//   std::unique_ptr<Host> host = audio->make_host();     // hand this to the code under test
//   ...
//   audio->advance(std::chrono::milliseconds(20));        // runs the started streams' callbacks
//   audio->streams();                                     // what was built, started, released
//   audio->rendered(cable);                               // what the render streams produced
//
// Deterministic: nothing happens on a thread of its own. advance() calls the data callbacks of
// the started streams on the calling thread, in time order across streams (ties: the stream built
// first), each stream in periods taken in turn from its device's period script. A period is
// delivered once the whole period has elapsed at the stream's rate, counted from its start.
// Capture streams are fed from their device's signal; render streams get a block filled with
// quiet NaN (so a sample the callback leaves unwritten shows), and what comes back is appended to
// the device's recording.
//
// Thread safety: every member may be called from any thread. Callbacks run only on the threads
// that call advance(), raise_stream_error() and remove_device(); those three calls are serialised
// with each other and with stream destruction, so a stream being destroyed on another thread
// waits for a callback in flight and gets none after. Inside a callback, the queries (streams(),
// rendered(), now()) and the scripting calls that run no callbacks are allowed; advance(),
// raise_stream_error(), remove_device() and destroying the callback's own stream are not (they
// would wait for themselves: the process aborts with a message instead). Signals run with the
// fake's lock held and must not call into it.
#pragma once

#include "audio/audio.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nalvoro::audio {

class FakeStream;

// One scripted device; ids count from 0 in the order of add_device().
enum class FakeDeviceId : std::uint32_t {};

struct FakeDeviceSpec {
    std::string name;
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    // What default configurations report; streams are f32 whatever this says.
    SampleFormat sample_format = SampleFormat::F32;
};

// What a test can see of every stream ever built.
struct FakeStreamInfo {
    std::uint64_t id = 0;  // build order, from 0
    FakeDeviceId device{};
    std::string device_name;
    Direction direction = Direction::Input;
    StreamConfig config;  // as given to the build (sample_format: F32)
    bool started = false;
    bool released = false;         // the Stream object was destroyed
    bool dead = false;             // its device was removed: no data callbacks any more
    std::uint64_t frames = 0;      // frames passed to (capture) or asked of (render) the callback
    std::uint64_t data_calls = 0;  // including calls with an empty block
    std::uint64_t error_calls = 0;
};

// The capture signal: the sample of `channel` in frame `frame`, counted from the stream's start.
using FakeSignal = std::function<float(std::uint64_t frame, std::uint16_t channel)>;

class FakeAudio : public std::enable_shared_from_this<FakeAudio> {
  public:
    // The period script every device starts with, in frames: irregular, with an empty block.
    static const std::vector<std::uint32_t>& default_periods();

    static std::shared_ptr<FakeAudio> create();
    FakeAudio(const FakeAudio&) = delete;
    FakeAudio& operator=(const FakeAudio&) = delete;
    ~FakeAudio();

    // A Host over this system; any number may exist, and they share everything.
    std::unique_ptr<Host> make_host();

    // ---------------------------------------------------------------- devices
    // Appends a device to its direction's enumeration order; names may repeat.
    FakeDeviceId add_device(Direction direction, FakeDeviceSpec spec);
    // The device vanishes: it is no longer listed, streams cannot be built or started on it, and
    // each live stream on it gets one error callback (on this thread) and no data after that.
    void remove_device(FakeDeviceId device);
    // The device is listed again at its old place; old handles work again. Streams that died
    // with it stay dead.
    void restore_device(FakeDeviceId device);
    // The host's default output device; nothing (the start state) means there is none.
    void set_default_output(std::optional<FakeDeviceId> device);

    // ---------------------------------------------------------------- failures
    // Each holds until cleared with std::nullopt; the text is what the failing call returns.
    void fail_listing(Direction direction, std::optional<std::string> error);
    void fail_name(FakeDeviceId device, std::optional<std::string> error);
    // By device name: hits every device that carries it.
    void fail_default_config(const std::string& device_name, std::optional<std::string> error);
    void fail_build(const std::string& device_name, std::optional<std::string> error);
    void fail_start(const std::string& device_name, std::optional<std::string> error);
    // Calls the error callback of every live stream on the device (started or not) with `text`,
    // on this thread; the streams go on running. Returns how many were called.
    std::size_t raise_stream_error(FakeDeviceId device, const std::string& text);

    // ---------------------------------------------------------------- clock and data
    // Period sizes in frames, used in turn and repeated; zeros give empty blocks. Applies to the
    // device's streams from their next period. Throws std::invalid_argument when the script is
    // empty or sums to zero.
    void set_periods(FakeDeviceId device, std::vector<std::uint32_t> frames);
    // What capture streams on the device deliver (silence until set).
    void set_signal(FakeDeviceId device, FakeSignal signal);
    // Frames a stream on this device owes the moment it starts, delivered by the next advance():
    // the backlog a freshly opened stream brings.
    void set_start_backlog(FakeDeviceId device, std::uint32_t frames);
    // The started streams on the device owe `frames` extra frames at once (a burst).
    void burst(FakeDeviceId device, std::uint32_t frames);
    // Moves the clock forward and runs every data callback that falls due, on this thread.
    void advance(std::chrono::microseconds duration);
    std::chrono::microseconds now() const;

    // ---------------------------------------------------------------- observation
    // Every stream built so far, in build order.
    std::vector<FakeStreamInfo> streams() const;
    // Waits until `ready` holds for the streams (checked now and after every change to a
    // stream's build, start, release or death); false on timeout.
    bool wait_for_streams(const std::function<bool(const std::vector<FakeStreamInfo>&)>& ready,
                          std::chrono::milliseconds timeout) const;
    // The interleaved samples render streams on the device produced, in order.
    std::vector<float> rendered(FakeDeviceId device) const;
    // The same, and forgets them.
    std::vector<float> take_rendered(FakeDeviceId device);

  private:
    friend class FakeDevice;
    friend class FakeStream;
    friend class FakeHost;

    struct DeviceState {
        Direction direction = Direction::Input;
        FakeDeviceSpec spec;
        bool present = true;
        std::optional<std::string> name_error;
        std::vector<std::uint32_t> periods;
        FakeSignal signal;
        std::uint32_t start_backlog = 0;
        std::vector<float> rendered;
    };
    struct StreamState {
        FakeStreamInfo info;
        FakeStream* live = nullptr;  // null once released
        std::size_t period_index = 0;
        std::uint64_t extra_frames = 0;  // backlog and bursts owed beyond the elapsed time
        std::chrono::microseconds started_at{0};
    };

    FakeAudio() = default;

    DeviceState& device_locked(FakeDeviceId device);
    const DeviceState& device_locked(FakeDeviceId device) const;
    std::vector<FakeStreamInfo> snapshot_locked() const;
    // Serialises the calls that run callbacks with each other and with stream destruction, and
    // aborts on re-entry from a callback, which would otherwise deadlock.
    class DriverScope {
      public:
        DriverScope(FakeAudio& audio, const char* what);
        ~DriverScope();
        DriverScope(const DriverScope&) = delete;
        DriverScope& operator=(const DriverScope&) = delete;

      private:
        FakeAudio& audio_;
        std::unique_lock<std::mutex> driver_;
    };
    // Runs the earliest due period at or before `until`; false when none is due.
    bool run_next_period(std::chrono::microseconds until);

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable streams_changed_;
    std::vector<DeviceState> devices_;
    std::optional<FakeDeviceId> default_output_;
    std::optional<std::string> listing_error_[2];
    std::map<std::string, std::string> config_errors_;
    std::map<std::string, std::string> build_errors_;
    std::map<std::string, std::string> start_errors_;
    std::map<std::uint64_t, StreamState> streams_;
    std::uint64_t next_stream_id_ = 0;
    std::chrono::microseconds now_{0};

    std::mutex driver_mutex_;        // held while callbacks may run
    std::thread::id driver_thread_;  // who holds driver_mutex_ (guarded by mutex_)
};

}  // namespace nalvoro::audio
