// The audio device layer: hosts list devices, devices report their names and default stream
// configurations, and streams move interleaved 32-bit float samples between a device and the
// caller's callbacks on the layer's own threads.
//
// Backends: PulseAudio on Linux and WASAPI shared mode on Windows (make_default_host), and a
// scripted fake for tests (audio/fake/fake_audio.h). Format conversion is not done here: every
// stream delivers and takes f32, and a device's default configuration only reports the format
// the device itself runs at.
//
// Threads. Host and Device calls may be made from any thread, also concurrently and from inside
// callbacks (they are slow there: keep them out of data callbacks); they never call back into the
// caller. A Stream has one owner: its start() and its destructor must not race each other.
//
// Callback rules, for every data and error callback:
//   - callbacks run on threads of the layer (the fake's: the test thread that drives its clock),
//     never inside a call of the stream's owner;
//   - never two calls of the same callback at once;
//   - block sizes vary from call to call (including 0): there is no fixed period;
//   - no data callback runs before start(), and none runs after the stream's destructor returns;
//   - start() and the stream's destructor must not be called from that stream's own callbacks
//     (the destructor waits for the callback thread, which would wait for itself).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nalvoro::audio {

// The sample formats a device may run at. Only F32 is what streams carry.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ... "F64". Any thread.
std::string_view sample_format_name(SampleFormat format);

struct StreamConfig {
    std::uint16_t channels = 0;     // at least 1 for a stream
    std::uint32_t sample_rate = 0;  // frames per second, at least 1 for a stream
    SampleFormat sample_format = SampleFormat::F32;

    bool operator==(const StreamConfig&) const = default;
};

enum class Direction { Input, Output };

// A handle to one device, as listed by a Host. It stays valid after the device goes away; calls
// then fail with a text. Released by whoever holds it last.
class Device {
  public:
    virtual ~Device() = default;

    // The device's friendly name (PulseAudio: its description). Any thread.
    virtual std::expected<std::string, std::string> name() const = 0;
    // The configuration the device captures at. Fails for a device that cannot capture. Any thread.
    virtual std::expected<StreamConfig, std::string> default_input_config() const = 0;
    // The configuration the device plays at. Fails for a device that cannot play. Any thread.
    virtual std::expected<StreamConfig, std::string> default_output_config() const = 0;
};

// A capture or render stream. Built stopped; start() makes its data callback run. Destroying it
// stops it and destroys its callbacks: no callback runs after the destructor returns. Destroyed
// by its owner thread, never from its own callbacks.
class Stream {
  public:
    virtual ~Stream() = default;

    // Starts the stream; starting a started stream does nothing. Fails with a text (the device
    // went away, the server refused). Owner thread; not from this stream's callbacks.
    virtual std::expected<void, std::string> start() = 0;
};

// Capture: one block of interleaved samples (frames x channels; a block may be empty).
using InputDataCallback = std::move_only_function<void(std::span<const float> interleaved)>;
// Render: fill the whole block with interleaved samples; what is not written is undefined.
using OutputDataCallback = std::move_only_function<void(std::span<float> interleaved)>;
// The stream failed (the device vanished, the server went away): called once per failure, on a
// thread of the layer. The stream stays an object to be destroyed by its owner.
using ErrorCallback = std::move_only_function<void(std::string_view error_text)>;

class Host {
  public:
    virtual ~Host() = default;

    // The devices of one direction in the system's enumeration order, duplicates kept. Fails with
    // a text when the system cannot list them. Any thread.
    virtual std::expected<std::vector<std::shared_ptr<Device>>, std::string> devices(
        Direction direction) = 0;

    // The system's default output device; null when there is none or it cannot be asked. Any
    // thread.
    virtual std::shared_ptr<Device> default_output_device() = 0;

    // A stopped f32 stream with config.channels and config.sample_rate (config.sample_format is
    // ignored: streams are always f32) and the layer's default buffer size. The device must come
    // from this host. Fails with a text. Any thread.
    std::expected<std::unique_ptr<Stream>, std::string> build_input_stream(
        const Device& device, const StreamConfig& config, InputDataCallback on_data,
        ErrorCallback on_error) {
        return build_stream(Direction::Input, device, config, std::move(on_data), nullptr,
                            std::move(on_error));
    }
    std::expected<std::unique_ptr<Stream>, std::string> build_output_stream(
        const Device& device, const StreamConfig& config, OutputDataCallback on_data,
        ErrorCallback on_error) {
        return build_stream(Direction::Output, device, config, nullptr, std::move(on_data),
                            std::move(on_error));
    }

  protected:
    // What each backend implements for the two calls above: `on_input` is set for an input
    // stream, `on_output` for an output stream.
    virtual std::expected<std::unique_ptr<Stream>, std::string> build_stream(
        Direction direction, const Device& device, const StreamConfig& config,
        InputDataCallback on_input, OutputDataCallback on_output, ErrorCallback on_error) = 0;
};

// PulseAudio on Linux, WASAPI shared mode on Windows. Connects lazily: creating it cannot fail.
std::unique_ptr<Host> make_default_host();

}  // namespace nalvoro::audio
