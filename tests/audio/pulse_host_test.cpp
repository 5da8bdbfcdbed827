#include "audio/pulse/pulse_host.h"

#include "support/eventually.h"
#include "support/private_pulse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <sstream>
#include <thread>

namespace nalvoro::audio {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::PrivatePulse;

const char* const kCable = "CABLE Input (VB-Audio Virtual Cable)";
const char* const kCableMonitor = "Monitor of CABLE Input (VB-Audio Virtual Cable)";
const char* const kMic = "Fake Microphone";

std::vector<std::string> test_devices() {
    std::vector<std::string> lines = PrivatePulse::fake_microphone("fakemic", kMic);
    lines.push_back(PrivatePulse::null_sink("cable", kCable));
    lines.push_back(PrivatePulse::null_sink("twin_a", "Twin Speaker"));
    lines.push_back(PrivatePulse::null_sink("twin_b", "Twin Speaker"));
    lines.push_back(
        "load-module module-null-sink sink_name=mono44 format=s16le rate=44100 "
        "channels=1 sink_properties='device.description=\"Mono Speaker\"'");
    return lines;
}

// What a stream's callbacks saw, shared with the test thread.
class Collector {
  public:
    void add(std::span<const float> block) {
        std::lock_guard lock(mutex_);
        blocks_.push_back(block.size());
        samples_.insert(samples_.end(), block.begin(), block.end());
    }
    void error(std::string_view text) {
        std::lock_guard lock(mutex_);
        errors_.emplace_back(text);
    }
    std::vector<float> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::vector<std::size_t> blocks() {
        std::lock_guard lock(mutex_);
        return blocks_;
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::size_t> blocks_;
    std::vector<float> samples_;
    std::vector<std::string> errors_;
};

// Polls `ready` every 5 ms until it holds or 5 s pass.
bool eventually(const std::function<bool()>& ready) {
    return testing::eventually(ready, 5000ms, 5ms);
}

class PulseHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulse::available()) {
            GTEST_SKIP() << "pulseaudio is not installed";
        }
        pulse_ = std::make_unique<PrivatePulse>(test_devices());
        host_ = make_pulse_host();
    }

    std::vector<std::string> names(Direction direction) {
        std::vector<std::string> out;
        const auto devices = host_->devices(direction);
        for (const auto& device : devices.value()) {
            out.push_back(device->name().value());
        }
        return out;
    }

    std::shared_ptr<Device> find(Direction direction, const std::string& name) {
        const auto devices = host_->devices(direction);
        for (const auto& device : devices.value()) {
            if (device->name().value() == name) {
                return device;
            }
        }
        ADD_FAILURE() << "no device " << name;
        return nullptr;
    }

    // The daemon's null sinks render in 2 s blocks until a stream asks for less, and take up the
    // smaller latency only when the running block ends; suspending and resuming starts the next
    // block at once, so data flows within milliseconds instead of up to two seconds.
    void wake(const std::string& sink) {
        pulse_->run("pactl suspend-sink " + sink + " 1 && pactl suspend-sink " + sink + " 0");
    }

    StreamConfig config_of(const Device& device, Direction direction) {
        return (direction == Direction::Input ? device.default_input_config()
                                              : device.default_output_config())
            .value();
    }

    std::unique_ptr<Stream> capture_from(const std::string& name, Collector& into) {
        auto device = find(Direction::Input, name);
        auto stream = host_->build_input_stream(
            *device, config_of(*device, Direction::Input),
            [&into](std::span<const float> block) { into.add(block); },
            [&into](std::string_view text) { into.error(text); });
        EXPECT_TRUE(stream.has_value()) << stream.error();
        return stream ? std::move(*stream) : nullptr;
    }

    // A render stream playing a sine of `frequency` Hz at `amplitude` on every channel; each
    // block's sample count goes to `into`.
    std::unique_ptr<Stream> play_tone(const std::string& name, double frequency, float amplitude,
                                      Collector& into) {
        auto device = find(Direction::Output, name);
        const StreamConfig config = config_of(*device, Direction::Output);
        auto stream = host_->build_output_stream(
            *device, config,
            [&into, frequency, amplitude, config, phase = 0.0](std::span<float> block) mutable {
                const double step = 2.0 * std::numbers::pi * frequency / config.sample_rate;
                for (std::size_t i = 0; i < block.size(); i += config.channels) {
                    const auto value = static_cast<float>(amplitude * std::sin(phase));
                    for (std::size_t c = 0; c < config.channels && i + c < block.size(); ++c) {
                        block[i + c] = value;
                    }
                    phase += step;
                }
                into.add(std::span<const float>(block.data(), 0));
            },
            [&into](std::string_view text) { into.error(text); });
        EXPECT_TRUE(stream.has_value()) << stream.error();
        return stream ? std::move(*stream) : nullptr;
    }

    std::unique_ptr<PrivatePulse> pulse_;
    std::unique_ptr<Host> host_;
};

// The first channel of the stretch where the signal is present: from the first to the last
// sample above `threshold`.
std::vector<float> audible_part(const std::vector<float>& interleaved, std::uint16_t channels,
                                float threshold = 0.05f) {
    std::vector<float> mono;
    for (std::size_t i = 0; i < interleaved.size(); i += channels) {
        mono.push_back(interleaved[i]);
    }
    auto loud = [threshold](float x) { return std::fabs(x) > threshold; };
    const auto first = std::find_if(mono.begin(), mono.end(), loud);
    const auto last = std::find_if(mono.rbegin(), mono.rend(), loud).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>{};
}

// Frequency from zero crossings and RMS of a tone, over its sounding samples: a stretch of exact
// silence, which the server plays when a stream on a busy machine misses its deadline, shortens
// neither the tone's period nor its level.
struct ToneShape {
    double frequency = 0;
    double rms = 0;
};

ToneShape measure(const std::vector<float>& tone, std::uint32_t rate) {
    ToneShape shape;
    if (tone.size() < 2) {
        return shape;
    }
    std::size_t crossings = 0;
    std::size_t sounding = 0;
    double energy = 0;
    float previous = 0.0f;
    for (const float x : tone) {
        if (x == 0.0f) {
            continue;
        }
        energy += static_cast<double>(x) * x;
        if (sounding > 0 && (previous < 0) != (x < 0)) {
            ++crossings;
        }
        previous = x;
        ++sounding;
    }
    if (sounding == 0) {
        return shape;
    }
    shape.frequency = crossings / 2.0 / (static_cast<double>(sounding) / rate);
    shape.rms = std::sqrt(energy / sounding);
    return shape;
}

// Sources and sinks by description in the server's order, duplicates kept, with the device's own
// rate and channel count reported as F32.
TEST_F(PulseHostTest, ListsDevicesByDescriptionWithTheirDefaultConfigs) {
    EXPECT_THAT(names(Direction::Output),
                ElementsAre("Feed of Fake Microphone", kCable, "Twin Speaker", "Twin Speaker",
                            "Mono Speaker"));
    EXPECT_THAT(names(Direction::Input),
                ElementsAre("Monitor of Feed of Fake Microphone", kMic, kCableMonitor,
                            "Monitor of Twin Speaker", "Monitor of Twin Speaker",
                            "Monitor of Mono Speaker"));

    auto mono = find(Direction::Output, "Mono Speaker");
    EXPECT_EQ(mono->default_output_config().value(), (StreamConfig{1, 44100, SampleFormat::F32}));
    EXPECT_THAT(mono->default_input_config().error(), HasSubstr("not an input device"));
    // The cable runs at the server's defaults; the layer reports what the server reports.
    const std::string line = pulse_->run("pactl list short sinks | grep -w cable");
    const auto config = find(Direction::Output, kCable)->default_output_config().value();
    EXPECT_THAT(line, HasSubstr(std::to_string(config.channels) + "ch " +
                                std::to_string(config.sample_rate) + "Hz"));
    EXPECT_EQ(config.sample_format, SampleFormat::F32);
    EXPECT_EQ(find(Direction::Input, kMic)->default_input_config().value().sample_format,
              SampleFormat::F32);

    pulse_->run("pactl set-default-sink twin_b");
    auto fallback = host_->default_output_device();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->name().value(), "Twin Speaker");
}

TEST_F(PulseHostTest, ATonePlayedIntoTheMicrophoneFeedArrivesThroughACaptureStream) {
    Collector collected;
    auto stream = capture_from(kMic, collected);
    ASSERT_NE(stream, nullptr);
    const StreamConfig config = config_of(*find(Direction::Input, kMic), Direction::Input);
    ASSERT_TRUE(stream->start().has_value());
    wake("fakemic_feed");

    // 0.4 s of 1 kHz at half scale, as raw float samples through pacat.
    const std::string tone_file = pulse_->folder() + "/tone.raw";
    {
        std::ofstream out(tone_file, std::ios::binary);
        for (int i = 0; i < 19200; ++i) {
            const auto x =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 48000));
            out.write(reinterpret_cast<const char*>(&x), sizeof x);
        }
    }
    pulse_->run("pacat --format=float32le --rate=48000 --channels=1 -d fakemic_feed " + tone_file);
    const auto heard = [&] {
        return audible_part(collected.samples(), config.channels).size() > config.sample_rate / 4;
    };
    ASSERT_TRUE(eventually(heard)) << "the tone did not arrive";
    stream.reset();

    const ToneShape shape =
        measure(audible_part(collected.samples(), config.channels), config.sample_rate);
    EXPECT_NEAR(shape.frequency, 1000.0, 20.0);
    EXPECT_NEAR(shape.rms, 0.5 / std::numbers::sqrt2, 0.03);
    EXPECT_TRUE(collected.errors().empty());
}

TEST_F(PulseHostTest, ARenderStreamIntoTheCableArrivesAtItsMonitor) {
    Collector monitor;
    auto recorder = capture_from(kCableMonitor, monitor);
    ASSERT_NE(recorder, nullptr);
    const StreamConfig config = config_of(*find(Direction::Input, kCableMonitor), Direction::Input);
    Collector played;
    auto player = play_tone(kCable, 440.0, 0.4f, played);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(recorder->start().has_value());

    // Built stopped: no data callback before start().
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(played.blocks().empty());
    ASSERT_TRUE(player->start().has_value());
    EXPECT_TRUE(player->start().has_value());  // a second start changes nothing
    wake("cable");

    const auto heard = [&] {
        return audible_part(monitor.samples(), config.channels).size() > config.sample_rate / 2;
    };
    ASSERT_TRUE(eventually(heard)) << "the cable's monitor did not hear the tone";
    player.reset();
    recorder.reset();

    const ToneShape shape =
        measure(audible_part(monitor.samples(), config.channels), config.sample_rate);
    EXPECT_NEAR(shape.frequency, 440.0, 10.0);
    EXPECT_NEAR(shape.rms, 0.4 / std::numbers::sqrt2, 0.03);
}

TEST_F(PulseHostTest, AnUnloadedDeviceReachesTheErrorCallbackOnce) {
    const std::string module = pulse_->run(
        "pactl load-module module-null-sink sink_name=gone "
        "sink_properties=device.description=Gone");
    Collector recorded;
    auto recorder = capture_from("Monitor of Gone", recorded);
    Collector played;
    auto player = play_tone("Gone", 440.0, 0.1f, played);
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(recorder->start().has_value());
    ASSERT_TRUE(player->start().has_value());
    wake("gone");
    ASSERT_TRUE(eventually([&] { return played.blocks().size() > 1; }));

    const auto device = find(Direction::Output, "Gone");
    pulse_->run("pactl unload-module " + module);
    ASSERT_TRUE(eventually([&] { return !recorded.errors().empty(); }));
    ASSERT_TRUE(eventually([&] { return !played.errors().empty(); }));
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(recorded.errors().size(), 1u);
    ASSERT_EQ(played.errors().size(), 1u);
    EXPECT_THAT(recorded.errors()[0], HasSubstr("capture stream on \"Monitor of Gone\""));
    EXPECT_THAT(played.errors()[0], HasSubstr("playback stream on \"Gone\""));
    EXPECT_THAT(played.errors()[0], HasSubstr("went away"));

    // A handle of the vanished device cannot open a stream any more, and says why.
    const auto again = host_->build_output_stream(*device, {2, 48000}, nullptr, nullptr);
    ASSERT_FALSE(again.has_value());
    EXPECT_THAT(again.error(), HasSubstr("Cannot open the playback stream on \"Gone\": "));
}

TEST_F(PulseHostTest, AKilledServerReachesTheErrorCallbacksAndListingSaysWhy) {
    Collector recorded;
    auto recorder = capture_from(kMic, recorded);
    Collector played;
    auto player = play_tone(kCable, 440.0, 0.1f, played);
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(recorder->start().has_value());
    ASSERT_TRUE(player->start().has_value());

    std::ifstream pid_file(pulse_->folder() + "/pid");
    pid_t pid = 0;
    ASSERT_TRUE(pid_file >> pid);
    ASSERT_EQ(kill(pid, SIGKILL), 0);

    ASSERT_TRUE(eventually([&] { return !recorded.errors().empty(); }));
    ASSERT_TRUE(eventually([&] { return !played.errors().empty(); }));
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(recorded.errors().size(), 1u);
    ASSERT_EQ(played.errors().size(), 1u);
    EXPECT_THAT(recorded.errors()[0], HasSubstr("connection to the sound server"));
    EXPECT_FALSE(player->start().has_value());

    const auto listing = host_->devices(Direction::Input);
    ASSERT_FALSE(listing.has_value());
    EXPECT_THAT(listing.error(), HasSubstr("Cannot list the input devices (sources): cannot "
                                           "connect to the sound server: "));
    EXPECT_EQ(host_->default_output_device(), nullptr);
}

// A server that hangs (stopped, its socket still accepting) fails the listing and a stream's
// start within the time limit, saying so, instead of hanging the caller; once it runs again,
// listing works again.
TEST_F(PulseHostTest, AStoppedServerFailsTheListingAndAStartWithinTheTimeLimit) {
    Collector recorded;
    auto recorder = capture_from(kMic, recorded);
    ASSERT_NE(recorder, nullptr);
    std::ifstream pid_file(pulse_->folder() + "/pid");
    pid_t pid = 0;
    ASSERT_TRUE(pid_file >> pid);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const auto started = std::chrono::steady_clock::now();
    const auto listing = host_->devices(Direction::Input);
    const auto waited = std::chrono::steady_clock::now() - started;
    const auto start = recorder->start();
    ASSERT_EQ(kill(pid, SIGCONT), 0);

    ASSERT_FALSE(start.has_value());
    EXPECT_THAT(start.error(), HasSubstr(": the sound server did not answer within 5 s"));

    ASSERT_FALSE(listing.has_value());
    EXPECT_THAT(listing.error(),
                HasSubstr("Cannot list the input devices (sources): cannot connect to the sound "
                          "server: the sound server did not answer within 5 s"));
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 20s);
    EXPECT_THAT(names(Direction::Input), Contains(kMic));
}

TEST_F(PulseHostTest, ReleasingStopsTheCallbacks) {
    Collector recorded;
    auto recorder = capture_from(kMic, recorded);
    Collector played;
    auto player = play_tone(kCable, 440.0, 0.1f, played);
    auto never_started = capture_from(kCableMonitor, recorded);
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(recorder->start().has_value());
    ASSERT_TRUE(player->start().has_value());
    wake("fakemic_feed");
    wake("cable");
    ASSERT_TRUE(
        eventually([&] { return recorded.blocks().size() >= 3 && played.blocks().size() >= 3; }));

    recorder.reset();
    player.reset();
    never_started.reset();
    const std::size_t captured = recorded.blocks().size();
    const std::size_t rendered = played.blocks().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorded.blocks().size(), captured);
    EXPECT_EQ(played.blocks().size(), rendered);
    // The server forgets the streams with them (the remapped microphone keeps its own).
    EXPECT_THAT(pulse_->run("pactl list short source-outputs"),
                ::testing::Not(HasSubstr("protocol-native")));
    EXPECT_THAT(pulse_->run("pactl list short sink-inputs"),
                ::testing::Not(HasSubstr("protocol-native")));
}

}  // namespace
}  // namespace nalvoro::audio
