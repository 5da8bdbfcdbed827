// Fake backend: scripted devices and a test-driven clock.
//
// Implements: listing in insertion order with duplicates, names, default configurations in any
// sample format, a default output device, f32 streams with start, release and error callbacks,
// injected failures (listing, name, default configuration, build, start), device removal and
// return, irregular periods, start backlogs and bursts, capture signals and render recordings.
// Does not: run any thread, convert formats, or pace anything by wall-clock time.

#include "audio/fake/fake_audio.h"

#include "audio/config_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>

namespace nalvoro::audio {

namespace {

std::size_t slot(Direction direction) {
    return direction == Direction::Input ? 0 : 1;
}

std::string unavailable(const std::string& name) {
    return "The fake device \"" + name + "\" is not available";
}

}  // namespace

// ---------------------------------------------------------------- device handles

class FakeDevice final : public Device {
  public:
    FakeDevice(std::shared_ptr<FakeAudio> audio, FakeDeviceId id)
        : audio_(std::move(audio)), id_(id) {}

    std::expected<std::string, std::string> name() const override {
        std::lock_guard lock(audio_->mutex_);
        const auto& device = audio_->device_locked(id_);
        if (device.name_error) {
            return std::unexpected(*device.name_error);
        }
        return device.spec.name;
    }

    std::expected<StreamConfig, std::string> default_input_config() const override {
        return config_for(Direction::Input);
    }

    std::expected<StreamConfig, std::string> default_output_config() const override {
        return config_for(Direction::Output);
    }

    const FakeAudio* owner() const { return audio_.get(); }
    FakeDeviceId id() const { return id_; }

  private:
    std::expected<StreamConfig, std::string> config_for(Direction wanted) const {
        std::lock_guard lock(audio_->mutex_);
        const auto& device = audio_->device_locked(id_);
        if (device.direction != wanted) {
            return std::unexpected(wrong_direction_text(device.spec.name, wanted));
        }
        if (!device.present) {
            return std::unexpected(unavailable(device.spec.name));
        }
        if (auto error = audio_->config_errors_.find(device.spec.name);
            error != audio_->config_errors_.end()) {
            return std::unexpected(error->second);
        }
        return StreamConfig{device.spec.channels, device.spec.sample_rate,
                            device.spec.sample_format};
    }

    std::shared_ptr<FakeAudio> audio_;
    FakeDeviceId id_;
};

// ---------------------------------------------------------------- streams

class FakeStream final : public Stream {
  public:
    FakeStream(std::shared_ptr<FakeAudio> audio, std::uint64_t id, InputDataCallback on_input,
               OutputDataCallback on_output, ErrorCallback on_error)
        : audio_(std::move(audio)),
          id_(id),
          on_input_(std::move(on_input)),
          on_output_(std::move(on_output)),
          on_error_(std::move(on_error)) {}

    ~FakeStream() override {
        FakeAudio::DriverScope driver(*audio_, "destroying a stream");
        std::lock_guard lock(audio_->mutex_);
        auto& state = audio_->streams_.at(id_);
        state.live = nullptr;
        state.info.released = true;
        audio_->streams_changed_.notify_all();
    }

    std::expected<void, std::string> start() override {
        std::lock_guard lock(audio_->mutex_);
        auto& state = audio_->streams_.at(id_);
        if (state.info.started) {
            return {};
        }
        const auto& device = audio_->device_locked(state.info.device);
        const std::string label = stream_label(state.info.direction, device.spec.name);
        if (state.info.dead || !device.present) {
            return std::unexpected("Cannot start the " + label + ": " +
                                   unavailable(device.spec.name));
        }
        if (auto error = audio_->start_errors_.find(device.spec.name);
            error != audio_->start_errors_.end()) {
            return std::unexpected(error->second);
        }
        state.info.started = true;
        state.started_at = audio_->now_;
        state.extra_frames = device.start_backlog;
        audio_->streams_changed_.notify_all();
        return {};
    }

  private:
    friend class FakeAudio;

    std::shared_ptr<FakeAudio> audio_;
    std::uint64_t id_;
    InputDataCallback on_input_;
    OutputDataCallback on_output_;
    ErrorCallback on_error_;
};

// ---------------------------------------------------------------- host

class FakeHost final : public Host {
  public:
    explicit FakeHost(std::shared_ptr<FakeAudio> audio) : audio_(std::move(audio)) {}

    std::expected<std::vector<std::shared_ptr<Device>>, std::string> devices(
        Direction direction) override {
        std::lock_guard lock(audio_->mutex_);
        if (const auto& error = audio_->listing_error_[slot(direction)]) {
            return std::unexpected(*error);
        }
        std::vector<std::shared_ptr<Device>> devices;
        for (std::size_t i = 0; i < audio_->devices_.size(); ++i) {
            const auto& device = audio_->devices_[i];
            if (device.direction == direction && device.present) {
                devices.push_back(std::make_shared<FakeDevice>(
                    audio_, static_cast<FakeDeviceId>(static_cast<std::uint32_t>(i))));
            }
        }
        return devices;
    }

    std::shared_ptr<Device> default_output_device() override {
        std::lock_guard lock(audio_->mutex_);
        if (!audio_->default_output_ || !audio_->device_locked(*audio_->default_output_).present) {
            return nullptr;
        }
        return std::make_shared<FakeDevice>(audio_, *audio_->default_output_);
    }

  protected:
    std::expected<std::unique_ptr<Stream>, std::string> build_stream(
        Direction direction, const Device& device, const StreamConfig& config,
        InputDataCallback on_input, OutputDataCallback on_output, ErrorCallback on_error) override {
        const auto* fake = dynamic_cast<const FakeDevice*>(&device);
        if (fake == nullptr || fake->owner() != audio_.get()) {
            return std::unexpected(
                std::string("Cannot open a stream: the device does not come from this fake host"));
        }
        std::lock_guard lock(audio_->mutex_);
        const auto& state = audio_->device_locked(fake->id());
        const std::string label = stream_label(direction, state.spec.name);
        if (state.direction != direction) {
            return std::unexpected("Cannot open the " + label + ": it is not an " +
                                   (direction == Direction::Input ? "input" : "output") +
                                   " device");
        }
        if (auto valid = check_stream_config(config, label); !valid) {
            return std::unexpected(valid.error());
        }
        if (!state.present) {
            return std::unexpected("Cannot open the " + label + ": " +
                                   unavailable(state.spec.name));
        }
        if (auto error = audio_->build_errors_.find(state.spec.name);
            error != audio_->build_errors_.end()) {
            return std::unexpected(error->second);
        }
        const std::uint64_t id = audio_->next_stream_id_++;
        auto stream = std::make_unique<FakeStream>(audio_, id, std::move(on_input),
                                                   std::move(on_output), std::move(on_error));
        FakeAudio::StreamState record;
        record.info.id = id;
        record.info.device = fake->id();
        record.info.device_name = state.spec.name;
        record.info.direction = direction;
        record.info.config = {config.channels, config.sample_rate, SampleFormat::F32};
        record.live = stream.get();
        audio_->streams_.emplace(id, std::move(record));
        audio_->streams_changed_.notify_all();
        return stream;
    }

  private:
    std::shared_ptr<FakeAudio> audio_;
};

// ---------------------------------------------------------------- the system

const std::vector<std::uint32_t>& FakeAudio::default_periods() {
    // Irregular on purpose: callers must not assume a fixed period. Mean 420 frames.
    static const std::vector<std::uint32_t> periods{480, 256, 704, 441, 0, 1024, 37, 418};
    return periods;
}

std::shared_ptr<FakeAudio> FakeAudio::create() {
    return std::shared_ptr<FakeAudio>(new FakeAudio());
}

FakeAudio::~FakeAudio() = default;

std::unique_ptr<Host> FakeAudio::make_host() {
    return std::make_unique<FakeHost>(shared_from_this());
}

FakeAudio::DeviceState& FakeAudio::device_locked(FakeDeviceId device) {
    const auto index = static_cast<std::size_t>(device);
    if (index >= devices_.size()) {
        throw std::out_of_range("no fake device with id " + std::to_string(index));
    }
    return devices_[index];
}

const FakeAudio::DeviceState& FakeAudio::device_locked(FakeDeviceId device) const {
    return const_cast<FakeAudio*>(this)->device_locked(device);
}

FakeAudio::DriverScope::DriverScope(FakeAudio& audio, const char* what) : audio_(audio) {
    {
        std::lock_guard lock(audio_.mutex_);
        if (audio_.driver_thread_ == std::this_thread::get_id()) {
            std::fprintf(stderr,
                         "FakeAudio: %s from inside a callback of the fake would wait for "
                         "itself\n",
                         what);
            std::abort();
        }
    }
    driver_ = std::unique_lock(audio_.driver_mutex_);
    std::lock_guard lock(audio_.mutex_);
    audio_.driver_thread_ = std::this_thread::get_id();
}

FakeAudio::DriverScope::~DriverScope() {
    std::lock_guard lock(audio_.mutex_);
    audio_.driver_thread_ = {};
}

FakeDeviceId FakeAudio::add_device(Direction direction, FakeDeviceSpec spec) {
    std::lock_guard lock(mutex_);
    DeviceState device;
    device.direction = direction;
    device.spec = std::move(spec);
    device.periods = default_periods();
    devices_.push_back(std::move(device));
    return static_cast<FakeDeviceId>(static_cast<std::uint32_t>(devices_.size() - 1));
}

void FakeAudio::remove_device(FakeDeviceId device) {
    DriverScope driver(*this, "remove_device()");
    std::vector<FakeStream*> victims;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        auto& state = device_locked(device);
        state.present = false;
        text = "The fake device \"" + state.spec.name + "\" was removed";
        for (auto& [id, stream] : streams_) {
            if (stream.info.device == device && stream.live != nullptr && !stream.info.dead) {
                stream.info.dead = true;
                ++stream.info.error_calls;
                victims.push_back(stream.live);
            }
        }
        streams_changed_.notify_all();
    }
    for (FakeStream* stream : victims) {
        if (stream->on_error_) {
            stream->on_error_(text);
        }
    }
}

void FakeAudio::restore_device(FakeDeviceId device) {
    std::lock_guard lock(mutex_);
    device_locked(device).present = true;
}

void FakeAudio::set_default_output(std::optional<FakeDeviceId> device) {
    std::lock_guard lock(mutex_);
    if (device) {
        device_locked(*device);  // throws for an unknown id
    }
    default_output_ = device;
}

void FakeAudio::fail_listing(Direction direction, std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    listing_error_[slot(direction)] = std::move(error);
}

void FakeAudio::fail_name(FakeDeviceId device, std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    device_locked(device).name_error = std::move(error);
}

namespace {

void set_or_clear(std::map<std::string, std::string>& errors, const std::string& name,
                  std::optional<std::string> error) {
    if (error) {
        errors[name] = std::move(*error);
    } else {
        errors.erase(name);
    }
}

}  // namespace

void FakeAudio::fail_default_config(const std::string& device_name,
                                    std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    set_or_clear(config_errors_, device_name, std::move(error));
}

void FakeAudio::fail_build(const std::string& device_name, std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    set_or_clear(build_errors_, device_name, std::move(error));
}

void FakeAudio::fail_start(const std::string& device_name, std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    set_or_clear(start_errors_, device_name, std::move(error));
}

std::size_t FakeAudio::raise_stream_error(FakeDeviceId device, const std::string& text) {
    DriverScope driver(*this, "raise_stream_error()");
    std::vector<FakeStream*> targets;
    {
        std::lock_guard lock(mutex_);
        device_locked(device);
        for (auto& [id, stream] : streams_) {
            if (stream.info.device == device && stream.live != nullptr && !stream.info.dead) {
                ++stream.info.error_calls;
                targets.push_back(stream.live);
            }
        }
    }
    for (FakeStream* stream : targets) {
        if (stream->on_error_) {
            stream->on_error_(text);
        }
    }
    return targets.size();
}

void FakeAudio::set_periods(FakeDeviceId device, std::vector<std::uint32_t> frames) {
    std::uint64_t total = 0;
    for (std::uint32_t f : frames) {
        total += f;
    }
    if (total == 0) {
        throw std::invalid_argument("a period script needs at least one non-empty period");
    }
    std::lock_guard lock(mutex_);
    device_locked(device).periods = std::move(frames);
}

void FakeAudio::set_signal(FakeDeviceId device, FakeSignal signal) {
    std::lock_guard lock(mutex_);
    device_locked(device).signal = std::move(signal);
}

void FakeAudio::set_start_backlog(FakeDeviceId device, std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    device_locked(device).start_backlog = frames;
}

void FakeAudio::burst(FakeDeviceId device, std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    device_locked(device);
    for (auto& [id, stream] : streams_) {
        if (stream.info.device == device && stream.info.started && stream.live != nullptr) {
            stream.extra_frames += frames;
        }
    }
}

std::chrono::microseconds FakeAudio::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeAudio::advance(std::chrono::microseconds duration) {
    DriverScope driver(*this, "advance()");
    std::chrono::microseconds until;
    {
        std::lock_guard lock(mutex_);
        until = now_ + std::max(duration, std::chrono::microseconds(0));
    }
    while (run_next_period(until)) {
    }
    std::lock_guard lock(mutex_);
    now_ = until;
}

bool FakeAudio::run_next_period(std::chrono::microseconds until) {
    constexpr std::int64_t kMicrosPerSecond = 1'000'000;
    std::unique_lock lock(mutex_);

    // The earliest moment at which each started stream's next period is complete: the frames it
    // needs beyond its backlog, at its rate, after its start (rounded up to whole microseconds).
    StreamState* next = nullptr;
    std::int64_t next_due = 0;
    for (auto& [id, stream] : streams_) {
        if (!stream.info.started || stream.info.dead || stream.live == nullptr) {
            continue;
        }
        const auto& periods = device_locked(stream.info.device).periods;
        const std::uint32_t period = periods[stream.period_index % periods.size()];
        const auto needed = static_cast<std::int64_t>(stream.info.frames + period) -
                            static_cast<std::int64_t>(stream.extra_frames);
        const std::int64_t rate = stream.info.config.sample_rate;
        const std::int64_t due = stream.started_at.count() +
                                 (needed <= 0 ? 0 : (needed * kMicrosPerSecond + rate - 1) / rate);
        if (due <= until.count() && (next == nullptr || due < next_due)) {
            next = &stream;
            next_due = due;
        }
    }
    if (next == nullptr) {
        return false;
    }

    DeviceState& device = device_locked(next->info.device);
    const std::uint32_t frames = device.periods[next->period_index % device.periods.size()];
    const std::uint16_t channels = next->info.config.channels;
    std::vector<float> block(static_cast<std::size_t>(frames) * channels);
    const std::uint64_t first_frame = next->info.frames;
    if (next->info.direction == Direction::Input) {
        for (std::uint32_t f = 0; f < frames; ++f) {
            for (std::uint16_t c = 0; c < channels; ++c) {
                block[static_cast<std::size_t>(f) * channels + c] =
                    device.signal ? device.signal(first_frame + f, c) : 0.0f;
            }
        }
    } else {
        std::fill(block.begin(), block.end(), std::numeric_limits<float>::quiet_NaN());
    }
    now_ = std::max(now_, std::chrono::microseconds(next_due));
    ++next->period_index;
    next->info.frames += frames;
    ++next->info.data_calls;
    FakeStream* stream = next->live;
    const Direction direction = next->info.direction;
    const FakeDeviceId device_id = next->info.device;
    lock.unlock();

    // The stream cannot be destroyed meanwhile: its destructor waits for the driver lock we hold.
    if (direction == Direction::Input) {
        if (stream->on_input_) {
            stream->on_input_(std::span<const float>(block));
        }
    } else {
        if (stream->on_output_) {
            stream->on_output_(std::span<float>(block));
        }
        lock.lock();
        auto& recording = device_locked(device_id).rendered;
        recording.insert(recording.end(), block.begin(), block.end());
    }
    return true;
}

std::vector<FakeStreamInfo> FakeAudio::snapshot_locked() const {
    std::vector<FakeStreamInfo> infos;
    infos.reserve(streams_.size());
    for (const auto& [id, stream] : streams_) {
        infos.push_back(stream.info);
    }
    return infos;
}

std::vector<FakeStreamInfo> FakeAudio::streams() const {
    std::lock_guard lock(mutex_);
    return snapshot_locked();
}

bool FakeAudio::wait_for_streams(
    const std::function<bool(const std::vector<FakeStreamInfo>&)>& ready,
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return streams_changed_.wait_for(lock, timeout, [&] { return ready(snapshot_locked()); });
}

std::vector<float> FakeAudio::rendered(FakeDeviceId device) const {
    std::lock_guard lock(mutex_);
    return device_locked(device).rendered;
}

std::vector<float> FakeAudio::take_rendered(FakeDeviceId device) {
    std::lock_guard lock(mutex_);
    return std::exchange(device_locked(device).rendered, {});
}

}  // namespace nalvoro::audio
