// PulseAudio backend.
//
// Implements:
//   - input devices = sources (monitors included), output devices = sinks, in the server's order;
//     a device's name is its description;
//   - default configuration = the device's own rate and channel count, reported as F32 (the
//     server converts to and from the device's format);
//   - the default sink as the default output device;
//   - f32 capture and playback streams, each with its own connection and threaded main loop (the
//     loop's thread runs the callbacks), built corked and uncorked by start();
//   - small buffers: capture fragments of 10 ms, a playback target of 20 ms with a 10 ms
//     prebuffer, so playback starts as soon as the first callback has filled its block;
//   - the loop thread of a stream runs at an audio thread's priority (real-time where the
//     system allows it) from its first data callback on;
//   - a device that vanishes, a stream the server kills and a lost connection reach the error
//     callback once;
//   - every wait for the server (connecting, listing, opening and starting a stream) ends after
//     5 s with a failure, so a server that hangs cannot hang the caller.
// Does not:
//   - follow a stream moved to another device: streams are pinned to their device and fail
//     instead, so the caller notices a vanished device;
//   - reconnect by itself, spawn a sound server, or report overruns and underruns (the caller
//     counts its own).
//
// Map: [Connection] [Listing] [Device] [Stream] [Host]

#include "audio/pulse/pulse_host.h"

#include "audio/config_check.h"
#include "platform/linux/pulse_client.h"
#include "platform/thread.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace nalvoro::audio {
namespace {

// Buffer sizes, chosen by measurement with scripts/e2e-linux, idle and under a full CPU load:
// capture fragments of one hop (10 ms: smaller ones only wake the client more often, since the
// worker waits for a whole hop anyway); a playback target of 20 ms (30 ms cost about 10 ms more
// latency without fewer dropouts under load; 15 ms dropped out even without load); a 10 ms
// prebuffer, so playback starts as soon as the first callback has filled its block.
constexpr pa_usec_t kCaptureFragment = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackTarget = 20 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackPrebuffer = 10 * PA_USEC_PER_MSEC;

// ============================================================================ [Connection]
// Each listing and each stream has a connection of its own, with its own loop thread.
using Connection = pulse::Client;
using pulse::Answer;
using pulse::LoopLock;
using pulse::pulse_text;

// A new connection; fails with "cannot connect to the sound server: ...".
std::expected<std::unique_ptr<Connection>, std::string> connect_to_server(const char* thread_name) {
    auto connection = Connection::open(thread_name);
    if (connection) {
        return std::move(*connection);
    }
    using Step = pulse::ConnectFailure::Step;
    std::string why;
    switch (connection.error().step) {
        case Step::loop:
        case Step::context:
            why = "out of memory";
            break;
        case Step::refused:
            why = pulse_text(connection.error().code);
            break;
        case Step::thread:
            why = "cannot start its thread";
            break;
        case Step::late:
            why = Connection::no_answer_text();
            break;
    }
    return std::unexpected("cannot connect to the sound server: " + why);
}

// ============================================================================ [Listing]
// What the layer keeps of a source or sink: enough to name it, report its configuration and
// open a stream on it later.
struct DeviceInfo {
    Direction direction = Direction::Input;
    std::string server_name;  // the source's or sink's name, which streams connect to
    std::optional<std::string> description;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

struct ListState {
    Connection* connection = nullptr;
    Direction direction = Direction::Input;
    std::vector<DeviceInfo> found;
    std::optional<int> error;
};

template <typename Info>
void collect_device(const Info* info, int eol, ListState& state) {
    if (eol < 0) {
        state.error = pa_context_errno(state.connection->context());
    } else if (eol == 0 && info != nullptr) {
        DeviceInfo device;
        device.direction = state.direction;
        device.server_name = info->name != nullptr ? info->name : "";
        if (info->description != nullptr) {
            device.description = info->description;
        }
        device.spec = info->sample_spec;
        device.map = info->channel_map;
        state.found.push_back(std::move(device));
    }
    pa_threaded_mainloop_signal(state.connection->loop(), 0);
}

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* state) {
    collect_device(info, eol, *static_cast<ListState*>(state));
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* state) {
    collect_device(info, eol, *static_cast<ListState*>(state));
}

std::expected<std::vector<DeviceInfo>, std::string> list_devices(Direction direction) {
    const std::string what =
        direction == Direction::Input ? "input devices (sources)" : "output devices (sinks)";
    auto connection = connect_to_server("audio-list");
    if (!connection) {
        return std::unexpected("Cannot list the " + what + ": " + connection.error());
    }
    Connection& c = **connection;
    ListState state{&c, direction, {}, std::nullopt};
    LoopLock lock(c.loop());
    pa_operation* op = direction == Direction::Input
                           ? pa_context_get_source_info_list(c.context(), on_source_info, &state)
                           : pa_context_get_sink_info_list(c.context(), on_sink_info, &state);
    const Answer answer = c.wait(op);
    if (answer == Answer::late && !state.error) {
        return std::unexpected("Cannot list the " + what + ": " + Connection::no_answer_text());
    }
    if (answer != Answer::done || state.error) {
        return std::unexpected("Cannot list the " + what + ": " +
                               pulse_text(state.error.value_or(pa_context_errno(c.context()))));
    }
    return std::move(state.found);
}

struct DefaultSinkState {
    Connection* connection = nullptr;
    std::string name;
};

void on_server_info(pa_context*, const pa_server_info* info, void* state_pointer) {
    auto* state = static_cast<DefaultSinkState*>(state_pointer);
    if (info != nullptr && info->default_sink_name != nullptr) {
        state->name = info->default_sink_name;
    }
    pa_threaded_mainloop_signal(state->connection->loop(), 0);
}

// The default sink, or nothing when there is none or the server cannot be asked.
std::optional<DeviceInfo> default_sink() {
    auto connection = connect_to_server("audio-list");
    if (!connection) {
        return std::nullopt;
    }
    Connection& c = **connection;
    LoopLock lock(c.loop());
    DefaultSinkState server{&c, {}};
    if (c.wait(pa_context_get_server_info(c.context(), on_server_info, &server)) != Answer::done ||
        server.name.empty()) {
        return std::nullopt;
    }
    ListState sinks{&c, Direction::Output, {}, std::nullopt};
    if (c.wait(pa_context_get_sink_info_by_name(c.context(), server.name.c_str(), on_sink_info,
                                                &sinks)) != Answer::done ||
        sinks.error || sinks.found.empty()) {
        return std::nullopt;
    }
    return std::move(sinks.found.front());
}

// ============================================================================ [Device]
class PulseDevice final : public Device {
  public:
    explicit PulseDevice(DeviceInfo info) : info_(std::move(info)) {}

    std::expected<std::string, std::string> name() const override {
        if (!info_.description) {
            return std::unexpected("The sound server's device \"" + info_.server_name +
                                   "\" has no description");
        }
        return *info_.description;
    }

    std::expected<StreamConfig, std::string> default_input_config() const override {
        return config_for(Direction::Input);
    }

    std::expected<StreamConfig, std::string> default_output_config() const override {
        return config_for(Direction::Output);
    }

    const DeviceInfo& info() const { return info_; }

    // The description, or the server's name when there is none: for texts only.
    std::string label() const { return info_.description.value_or(info_.server_name); }

  private:
    std::expected<StreamConfig, std::string> config_for(Direction wanted) const {
        if (wanted != info_.direction) {
            return std::unexpected(wrong_direction_text(label(), wanted));
        }
        return StreamConfig{info_.spec.channels, info_.spec.rate, SampleFormat::F32};
    }

    DeviceInfo info_;
};

// ============================================================================ [Stream]
// One stream on its own connection. Every member below the connection is touched only with the
// loop locked (on the loop thread inside callbacks, or by the owner through LoopLock).
class PulseStream final : public Stream {
  public:
    PulseStream(Direction direction, std::string label, InputDataCallback on_input,
                OutputDataCallback on_output, ErrorCallback on_error)
        : direction_(direction),
          label_(std::move(label)),
          on_input_(std::move(on_input)),
          on_output_(std::move(on_output)),
          on_error_(std::move(on_error)) {}

    ~PulseStream() override {
        if (!connection_) {
            return;
        }
        {
            LoopLock lock(connection_->loop());
            connection_->set_lost_handler(nullptr, nullptr);
            if (stream_ != nullptr) {
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_set_write_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
        }
        // Stops and joins the loop thread; the callbacks are destroyed with this object after it.
        connection_.reset();
    }

    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Connects the stream (corked) to the device; a failure here is a build failure, not a call
    // of the error callback.
    std::expected<void, std::string> open(const DeviceInfo& device, const StreamConfig& config) {
        auto failure = [this](const std::string& why) {
            return std::unexpected("Cannot open the " + label_ + ": " + why);
        };
        if (config.channels > PA_CHANNELS_MAX) {
            return failure(std::to_string(config.channels) + " channels are more than " +
                           std::to_string(PA_CHANNELS_MAX));
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.sample_rate,
                                  static_cast<std::uint8_t>(config.channels)};
        if (pa_sample_spec_valid(&spec) == 0) {
            return failure(std::to_string(config.channels) + " channels at " +
                           std::to_string(config.sample_rate) +
                           " Hz is not a configuration the sound server accepts");
        }
        // The device's own channel map when the counts match, so the server does not remix.
        pa_channel_map map = device.map;
        if (map.channels != spec.channels || pa_channel_map_valid(&map) == 0) {
            pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        }
        frame_bytes_ = pa_frame_size(&spec);

        auto connection =
            connect_to_server(direction_ == Direction::Input ? "audio-capture" : "audio-render");
        if (!connection) {
            return failure(connection.error());
        }
        connection_ = std::move(*connection);
        LoopLock lock(connection_->loop());
        pa_context* context = connection_->context();
        stream_ = pa_stream_new(
            context, direction_ == Direction::Input ? "Nalvoro capture" : "Nalvoro playback", &spec,
            &map);
        if (stream_ == nullptr) {
            return failure(connection_->error_text());
        }
        pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);

        // Pinned to the device (a vanished device fails the stream instead of moving it), built
        // corked, with the latency we ask for rather than the server's default.
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);  // every field "server's choice" ...
        int connected = 0;
        if (direction_ == Direction::Input) {
            attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragment, &spec));
            pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
            connected = pa_stream_connect_record(stream_, device.server_name.c_str(), &attr, flags);
        } else {
            attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackTarget, &spec));
            attr.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackPrebuffer, &spec));
            pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
            connected = pa_stream_connect_playback(stream_, device.server_name.c_str(), &attr,
                                                   flags, nullptr, nullptr);
        }
        if (connected < 0) {
            return failure(connection_->error_text());
        }
        const bool settled = connection_->wait_until([this] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled) {
            return failure(Connection::no_answer_text());
        }
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return failure(connection_->error_text());
        }
        connection_->set_lost_handler(&PulseStream::on_connection_lost, this);
        built_ = true;
        return {};
    }

    std::expected<void, std::string> start() override {
        LoopLock lock(connection_->loop());
        if (failed_) {
            return std::unexpected("Cannot start the " + label_ + ": it has failed");
        }
        if (started_) {
            return {};
        }
        started_ = true;
        cork_ok_ = false;
        const Answer answer =
            connection_->wait(pa_stream_cork(stream_, 0, &PulseStream::on_uncorked, this));
        if (answer != Answer::done || !cork_ok_) {
            started_ = false;
            // A late answer leaves no error in the context: its text would read "OK".
            const std::string why = answer == Answer::late ? Connection::no_answer_text()
                                                           : connection_->error_text();
            return std::unexpected("Cannot start the " + label_ + ": " + why);
        }
        return {};
    }

  private:
    // Loop thread, lock held. The only way into the error callback, so it runs once.
    void report(const std::string& text) {
        if (failed_) {
            return;
        }
        failed_ = true;
        if (on_error_) {
            on_error_(text);
        }
    }

    static void on_state(pa_stream* stream, void* self_pointer) {
        auto* self = static_cast<PulseStream*>(self_pointer);
        if (self->built_ && pa_stream_get_state(stream) == PA_STREAM_FAILED) {
            const int code = pa_context_errno(self->connection_->context());
            if (code == PA_ERR_KILLED) {
                self->report("The " + self->label_ + " ended: the device went away (" +
                             pulse_text(code) + ")");
            } else {
                self->report("The " + self->label_ + " failed: " + pulse_text(code));
            }
        }
        pa_threaded_mainloop_signal(self->connection_->loop(), 0);
    }

    static void on_connection_lost(void* self_pointer, int error_code) {
        auto* self = static_cast<PulseStream*>(self_pointer);
        self->report("The " + self->label_ +
                     " lost its connection to the sound server: " + pulse_text(error_code));
    }

    static void on_uncorked(pa_stream* stream, int success, void* self_pointer) {
        auto* self = static_cast<PulseStream*>(self_pointer);
        self->cork_ok_ = success != 0;
        // A playback stream asked for its first block while it was corked; that request is
        // answered now, on the loop thread, so the data callback never runs before start().
        if (self->cork_ok_ && self->direction_ == Direction::Output) {
            const std::size_t writable = pa_stream_writable_size(stream);
            if (writable != static_cast<std::size_t>(-1)) {
                self->fill(writable);
            }
        }
        pa_threaded_mainloop_signal(self->connection_->loop(), 0);
    }

    static void on_read(pa_stream* stream, std::size_t, void* self_pointer) {
        auto* self = static_cast<PulseStream*>(self_pointer);
        self->raise_priority_once();
        while (!self->failed_ && pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                self->report("The " + self->label_ + " failed: " + self->connection_->error_text());
                return;
            }
            if (bytes == 0) {
                return;
            }
            // A hole (data == nullptr) carries no samples: it is dropped, not played as silence.
            if (data != nullptr && self->started_) {
                self->deliver(data, bytes);
            }
            pa_stream_drop(stream);
        }
    }

    void deliver(const void* data, std::size_t bytes) {
        const std::size_t count = bytes / sizeof(float);
        if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0) {
            on_input_(std::span<const float>(static_cast<const float*>(data), count));
            return;
        }
        // The server's blocks are aligned; this copy only guards against one that is not.
        if (misaligned_.size() < count) {
            misaligned_.resize(count);
        }
        std::memcpy(misaligned_.data(), data, count * sizeof(float));
        on_input_(std::span<const float>(misaligned_.data(), count));
    }

    static void on_write(pa_stream*, std::size_t bytes, void* self_pointer) {
        auto* self = static_cast<PulseStream*>(self_pointer);
        self->raise_priority_once();
        if (self->started_) {
            self->fill(bytes);
        }
    }

    // Loop thread: the first data callback raises the thread it runs on to an audio thread's
    // priority, so that a busy machine cannot hold the callbacks past the server's buffer. A
    // refusal leaves the thread as it is.
    void raise_priority_once() {
        if (!priority_raised_) {
            priority_raised_ = true;
            (void)raise_current_thread_to_audio_priority();
        }
    }

    // Writes `bytes` (rounded down to whole frames) straight into the server's buffers.
    void fill(std::size_t bytes) {
        bytes -= bytes % frame_bytes_;
        while (!failed_ && bytes > 0) {
            void* data = nullptr;
            std::size_t granted = bytes;
            if (pa_stream_begin_write(stream_, &data, &granted) < 0 || data == nullptr) {
                report("The " + label_ + " failed: " + connection_->error_text());
                return;
            }
            granted -= granted % frame_bytes_;
            if (granted == 0) {
                pa_stream_cancel_write(stream_);
                return;
            }
            on_output_(std::span<float>(static_cast<float*>(data), granted / sizeof(float)));
            if (pa_stream_write(stream_, data, granted, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                report("The " + label_ + " failed: " + connection_->error_text());
                return;
            }
            bytes -= granted;
        }
    }

    const Direction direction_;
    const std::string label_;
    InputDataCallback on_input_;
    OutputDataCallback on_output_;
    ErrorCallback on_error_;
    std::unique_ptr<Connection> connection_;
    pa_stream* stream_ = nullptr;
    std::size_t frame_bytes_ = sizeof(float);
    bool built_ = false;
    bool started_ = false;
    bool failed_ = false;
    bool cork_ok_ = false;
    bool priority_raised_ = false;
    std::vector<float> misaligned_;
};

// ============================================================================ [Host]
class PulseHost final : public Host {
  public:
    std::expected<std::vector<std::shared_ptr<Device>>, std::string> devices(
        Direction direction) override {
        auto found = list_devices(direction);
        if (!found) {
            return std::unexpected(found.error());
        }
        std::vector<std::shared_ptr<Device>> devices;
        devices.reserve(found->size());
        for (DeviceInfo& info : *found) {
            devices.push_back(std::make_shared<PulseDevice>(std::move(info)));
        }
        return devices;
    }

    std::shared_ptr<Device> default_output_device() override {
        auto sink = default_sink();
        return sink ? std::make_shared<PulseDevice>(std::move(*sink)) : nullptr;
    }

  protected:
    std::expected<std::unique_ptr<Stream>, std::string> build_stream(
        Direction direction, const Device& device, const StreamConfig& config,
        InputDataCallback on_input, OutputDataCallback on_output, ErrorCallback on_error) override {
        const auto* pulse_device = dynamic_cast<const PulseDevice*>(&device);
        if (pulse_device == nullptr) {
            return std::unexpected(
                std::string("Cannot open a stream: the device does not come "
                            "from the PulseAudio host"));
        }
        const std::string label = stream_label(direction, pulse_device->label());
        if (pulse_device->info().direction != direction) {
            return std::unexpected("Cannot open the " + label + ": it is not an " +
                                   (direction == Direction::Input ? "input" : "output") +
                                   " device");
        }
        if (auto valid = check_stream_config(config, label); !valid) {
            return std::unexpected(valid.error());
        }
        auto stream = std::make_unique<PulseStream>(direction, label, std::move(on_input),
                                                    std::move(on_output), std::move(on_error));
        if (auto opened = stream->open(pulse_device->info(), config); !opened) {
            return std::unexpected(opened.error());
        }
        return stream;
    }
};

}  // namespace

std::unique_ptr<Host> make_pulse_host() {
    return std::make_unique<PulseHost>();
}

// The Linux build's default host.
std::unique_ptr<Host> make_default_host() {
    return make_pulse_host();
}

}  // namespace nalvoro::audio

#if defined(__SANITIZE_THREAD__)
// libpulse is not built with ThreadSanitizer: its own atomics and memory pools are invisible to
// it, so races reported inside libpulse's frames are false alarms. Our own code stays checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon-*.so\nrace:libpulse.so.0\n";
}
#endif
