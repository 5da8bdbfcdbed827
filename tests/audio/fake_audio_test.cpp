#include "audio/fake/fake_audio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace nalvoro::audio {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> names(Host& host, Direction direction) {
    std::vector<std::string> out;
    auto devices = host.devices(direction);
    EXPECT_TRUE(devices.has_value());
    for (const auto& device : devices.value_or(std::vector<std::shared_ptr<Device>>{})) {
        out.push_back(device->name().value_or("<error>"));
    }
    return out;
}

std::shared_ptr<Device> device_at(Host& host, Direction direction, std::size_t index) {
    return host.devices(direction).value().at(index);
}

struct Counts {
    std::vector<std::size_t> blocks;  // samples per data call
    std::vector<float> samples;
    std::vector<std::string> errors;
};

std::unique_ptr<Stream> capture(Host& host, const Device& device, const StreamConfig& config,
                                Counts& counts) {
    return host
        .build_input_stream(
            device, config,
            [&counts](std::span<const float> block) {
                counts.blocks.push_back(block.size());
                counts.samples.insert(counts.samples.end(), block.begin(), block.end());
            },
            [&counts](std::string_view error) { counts.errors.emplace_back(error); })
        .value();
}

std::unique_ptr<Stream> render(Host& host, const Device& device, const StreamConfig& config,
                               Counts& counts, float value = 0.25f) {
    return host
        .build_output_stream(
            device, config,
            [&counts, value](std::span<float> block) {
                counts.blocks.push_back(block.size());
                std::fill(block.begin(), block.end(), value);
            },
            [&counts](std::string_view error) { counts.errors.emplace_back(error); })
        .value();
}

TEST(FakeAudioDevices, ListsInInsertionOrderWithDuplicatesAndReportsTheirConfigs) {
    auto audio = FakeAudio::create();
    audio->add_device(Direction::Input, {"Mic", 1, 44100, SampleFormat::I16});
    audio->add_device(Direction::Output, {"CABLE Input", 2, 48000});
    audio->add_device(Direction::Input, {"Mic", 2, 48000});
    const FakeDeviceId usb = audio->add_device(Direction::Input, {"USB", 1, 16000});
    auto host = audio->make_host();

    EXPECT_THAT(names(*host, Direction::Input), ElementsAre("Mic", "Mic", "USB"));
    EXPECT_THAT(names(*host, Direction::Output), ElementsAre("CABLE Input"));
    EXPECT_EQ(device_at(*host, Direction::Input, 0)->default_input_config().value(),
              (StreamConfig{1, 44100, SampleFormat::I16}));
    EXPECT_EQ(device_at(*host, Direction::Input, 1)->default_input_config().value(),
              (StreamConfig{2, 48000, SampleFormat::F32}));
    EXPECT_THAT(device_at(*host, Direction::Input, 0)->default_output_config().error(),
                HasSubstr("not an output device"));

    // A removed device leaves the list and comes back at its place; its old handle works again.
    auto old_handle = device_at(*host, Direction::Input, 2);
    audio->remove_device(usb);
    EXPECT_THAT(names(*host, Direction::Input), ElementsAre("Mic", "Mic"));
    EXPECT_FALSE(old_handle->default_input_config().has_value());
    audio->restore_device(usb);
    EXPECT_THAT(names(*host, Direction::Input), ElementsAre("Mic", "Mic", "USB"));
    EXPECT_TRUE(old_handle->default_input_config().has_value());

    EXPECT_EQ(host->default_output_device(), nullptr);
    audio->set_default_output(FakeDeviceId{1});
    ASSERT_NE(host->default_output_device(), nullptr);
    EXPECT_EQ(host->default_output_device()->name().value(), "CABLE Input");
}

TEST(FakeAudioDevices, InjectedFailuresHitTheirTargetUntilCleared) {
    auto audio = FakeAudio::create();
    audio->add_device(Direction::Input, {"Mic"});
    audio->add_device(Direction::Input, {"Mic"});
    const FakeDeviceId other = audio->add_device(Direction::Input, {"Other"});
    audio->add_device(Direction::Output, {"Out"});
    auto host = audio->make_host();

    audio->fail_listing(Direction::Input, "no inputs today");
    EXPECT_EQ(host->devices(Direction::Input).error(), "no inputs today");
    EXPECT_TRUE(host->devices(Direction::Output).has_value());
    audio->fail_listing(Direction::Input, std::nullopt);
    ASSERT_TRUE(host->devices(Direction::Input).has_value());

    audio->fail_name(other, "unreadable");
    EXPECT_EQ(device_at(*host, Direction::Input, 2)->name().error(), "unreadable");
    EXPECT_EQ(device_at(*host, Direction::Input, 0)->name().value(), "Mic");

    // By name: both devices called "Mic" fail, "Other" does not.
    audio->fail_default_config("Mic", "config broken");
    EXPECT_EQ(device_at(*host, Direction::Input, 0)->default_input_config().error(),
              "config broken");
    EXPECT_EQ(device_at(*host, Direction::Input, 1)->default_input_config().error(),
              "config broken");
    EXPECT_TRUE(device_at(*host, Direction::Input, 2)->default_input_config().has_value());

    const auto mic = device_at(*host, Direction::Input, 0);
    const StreamConfig config{1, 48000, SampleFormat::F32};
    audio->fail_build("Mic", "cannot build");
    EXPECT_EQ(host->build_input_stream(*mic, config, nullptr, nullptr).error(), "cannot build");
    audio->fail_build("Mic", std::nullopt);

    audio->fail_start("Mic", "cannot start");
    auto stream = host->build_input_stream(*mic, config, nullptr, nullptr).value();
    EXPECT_EQ(stream->start().error(), "cannot start");
    EXPECT_FALSE(audio->streams().at(0).started);
    audio->fail_start("Mic", std::nullopt);
    EXPECT_TRUE(stream->start().has_value());
    EXPECT_TRUE(audio->streams().at(0).started);

    // Wrong direction, bad configuration and devices of another system are refused.
    const auto out = device_at(*host, Direction::Output, 0);
    EXPECT_THAT(host->build_input_stream(*out, config, nullptr, nullptr).error(),
                HasSubstr("not an input device"));
    EXPECT_FALSE(host->build_input_stream(*mic, {0, 48000, SampleFormat::F32}, nullptr, nullptr)
                     .has_value());
    auto elsewhere = FakeAudio::create();
    elsewhere->add_device(Direction::Input, {"Mic"});
    const auto foreign = device_at(*elsewhere->make_host(), Direction::Input, 0);
    EXPECT_FALSE(host->build_input_stream(*foreign, config, nullptr, nullptr).has_value());
}

TEST(FakeAudioClock, DeliversWholePeriodsAtTheStreamRateOnlyWhileStarted) {
    auto audio = FakeAudio::create();
    const FakeDeviceId mic = audio->add_device(Direction::Input, {"Mic", 2, 48000});
    audio->set_periods(mic, {480, 0, 96});
    audio->set_signal(mic, [](std::uint64_t frame, std::uint16_t channel) {
        return static_cast<float>(frame) + (channel == 1 ? 0.5f : 0.0f);
    });
    auto host = audio->make_host();
    Counts counts;
    auto stream = capture(*host, *device_at(*host, Direction::Input, 0), {2, 48000}, counts);

    audio->advance(100ms);  // built, not started: nothing runs
    EXPECT_TRUE(counts.blocks.empty());

    ASSERT_TRUE(stream->start().has_value());
    audio->advance(9ms);  // 432 frames elapsed: the 480-frame period is not complete
    EXPECT_TRUE(counts.blocks.empty());
    audio->advance(1ms);  // 480 frames: the first period, then the empty one right after it
    EXPECT_THAT(counts.blocks, ElementsAre(960, 0));
    audio->advance(2ms);  // 576 frames: the 96-frame period
    EXPECT_THAT(counts.blocks, ElementsAre(960, 0, 192));

    // The signal is indexed by frame from the stream's start, interleaved by channel.
    ASSERT_EQ(counts.samples.size(), 1152u);
    EXPECT_EQ(counts.samples[0], 0.0f);
    EXPECT_EQ(counts.samples[1], 0.5f);
    EXPECT_EQ(counts.samples[2 * 500], 500.0f);
    EXPECT_EQ(counts.samples[2 * 575 + 1], 575.5f);

    const FakeStreamInfo info = audio->streams().at(0);
    EXPECT_EQ(info.frames, 576u);
    EXPECT_EQ(info.data_calls, 3u);
    EXPECT_EQ(info.config, (StreamConfig{2, 48000, SampleFormat::F32}));
}

TEST(FakeAudioClock, KeepsTimeOrderAcrossRatesAndRecordsRenderedSamples) {
    auto audio = FakeAudio::create();
    const FakeDeviceId mic = audio->add_device(Direction::Input, {"Mic", 1, 44100});
    const FakeDeviceId cable = audio->add_device(Direction::Output, {"Cable", 2, 48000});
    audio->set_periods(mic, {441});    // 10 ms
    audio->set_periods(cable, {240});  // 5 ms
    auto host = audio->make_host();

    std::vector<char> order;
    auto in = host->build_input_stream(
                      *device_at(*host, Direction::Input, 0), {1, 44100},
                      [&](std::span<const float>) { order.push_back('c'); }, nullptr)
                  .value();
    // The render callback leaves its last frame unwritten, which shows as NaN in the recording.
    auto out = host->build_output_stream(
                       *device_at(*host, Direction::Output, 0), {2, 48000},
                       [&](std::span<float> block) {
                           order.push_back('r');
                           std::fill(block.begin(), block.end() - 2, 0.5f);
                       },
                       nullptr)
                   .value();
    ASSERT_TRUE(in->start().has_value());
    ASSERT_TRUE(out->start().has_value());
    audio->advance(20ms);
    // Render at 5, 10, 15 and 20 ms, capture at 10 and 20 ms; at equal times the stream built
    // first runs first.
    EXPECT_EQ(std::string(order.begin(), order.end()), "rcrrcr");

    const std::vector<float> rendered = audio->rendered(cable);
    ASSERT_EQ(rendered.size(), 4u * 480u);
    EXPECT_EQ(rendered[0], 0.5f);
    EXPECT_TRUE(std::isnan(rendered[479]));
    EXPECT_EQ(audio->take_rendered(cable).size(), 4u * 480u);
    EXPECT_TRUE(audio->rendered(cable).empty());
}

TEST(FakeAudioClock, BacklogAndBurstsArriveAtOnceThenTheStreamFollowsTheClock) {
    auto audio = FakeAudio::create();
    const FakeDeviceId mic = audio->add_device(Direction::Input, {"Mic", 1, 48000});
    audio->set_periods(mic, {480});
    audio->set_start_backlog(mic, 4800);  // 100 ms waiting when the stream starts
    auto host = audio->make_host();
    Counts counts;
    auto stream = capture(*host, *device_at(*host, Direction::Input, 0), {1, 48000}, counts);
    ASSERT_TRUE(stream->start().has_value());

    audio->advance(0ms);
    EXPECT_EQ(counts.blocks.size(), 10u);
    audio->advance(10ms);
    EXPECT_EQ(counts.blocks.size(), 11u);
    audio->burst(mic, 960);
    audio->advance(0ms);
    EXPECT_EQ(counts.blocks.size(), 13u);
    audio->advance(10ms);
    EXPECT_EQ(counts.blocks.size(), 14u);
}

TEST(FakeAudioClock, DefaultPeriodsAreIrregularButKeepThePace) {
    auto audio = FakeAudio::create();
    audio->add_device(Direction::Output, {"Out", 1, 48000});
    auto host = audio->make_host();
    Counts counts;
    auto stream = render(*host, *device_at(*host, Direction::Output, 0), {1, 48000}, counts);
    ASSERT_TRUE(stream->start().has_value());
    audio->advance(1s);
    const std::uint64_t frames = audio->streams().at(0).frames;
    EXPECT_LE(frames, 48000u);
    EXPECT_GT(frames, 48000u - 1024u);
    std::set<std::size_t> sizes(counts.blocks.begin(), counts.blocks.end());
    EXPECT_GE(sizes.size(), 5u);
    EXPECT_TRUE(sizes.count(0));
    EXPECT_THROW(audio->set_periods(FakeDeviceId{0}, {0, 0}), std::invalid_argument);
}

TEST(FakeAudioStreams, ErrorsAndRemovalReachTheErrorCallbackAndRemovalStopsData) {
    auto audio = FakeAudio::create();
    const FakeDeviceId mic = audio->add_device(Direction::Input, {"Mic", 1, 48000});
    const FakeDeviceId out = audio->add_device(Direction::Output, {"Out", 1, 48000});
    auto host = audio->make_host();
    const auto mic_device = device_at(*host, Direction::Input, 0);
    Counts in_counts;
    Counts out_counts;
    auto in = capture(*host, *mic_device, {1, 48000}, in_counts);
    auto played = render(*host, *device_at(*host, Direction::Output, 0), {1, 48000}, out_counts);
    ASSERT_TRUE(in->start().has_value());
    ASSERT_TRUE(played->start().has_value());

    EXPECT_EQ(audio->raise_stream_error(out, "glitch"), 1u);
    EXPECT_THAT(out_counts.errors, ElementsAre("glitch"));
    EXPECT_TRUE(in_counts.errors.empty());
    audio->advance(50ms);  // an injected error does not stop the stream
    EXPECT_FALSE(out_counts.blocks.empty());

    audio->remove_device(mic);
    ASSERT_EQ(in_counts.errors.size(), 1u);
    EXPECT_THAT(in_counts.errors[0], HasSubstr("\"Mic\" was removed"));
    const std::size_t calls = in_counts.blocks.size();
    audio->advance(50ms);
    EXPECT_EQ(in_counts.blocks.size(), calls);
    EXPECT_EQ(audio->raise_stream_error(mic, "again"), 0u);  // dead streams hear nothing more
    EXPECT_TRUE(audio->streams().at(0).dead);
    EXPECT_FALSE(host->build_input_stream(*mic_device, {1, 48000}, nullptr, nullptr).has_value());

    audio->restore_device(mic);
    EXPECT_TRUE(host->build_input_stream(*mic_device, {1, 48000}, nullptr, nullptr).has_value());
}

TEST(FakeAudioStreams, ReleaseWaitsForACallbackInFlightAndStopsTheCallbacks) {
    auto audio = FakeAudio::create();
    audio->add_device(Direction::Input, {"Mic", 1, 48000});
    auto host = audio->make_host();
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    std::atomic<int> calls{0};
    auto stream = host->build_input_stream(
                          *device_at(*host, Direction::Input, 0), {1, 48000},
                          [&](std::span<const float>) {
                              if (calls.fetch_add(1) == 0) {
                                  entered = true;
                                  std::this_thread::sleep_for(50ms);
                                  left = true;
                              }
                          },
                          nullptr)
                      .value();
    ASSERT_TRUE(stream->start().has_value());

    std::thread driver([&] { audio->advance(10ms); });
    while (!entered) {
        std::this_thread::yield();
    }
    stream.reset();  // on another thread than the callback's
    EXPECT_TRUE(left);
    driver.join();
    const int after_release = calls.load();
    audio->advance(1s);
    EXPECT_EQ(calls.load(), after_release);
    const FakeStreamInfo info = audio->streams().at(0);
    EXPECT_TRUE(info.released);
    EXPECT_TRUE(audio->wait_for_streams(
        [](const std::vector<FakeStreamInfo>& s) { return s.size() == 1 && s[0].released; }, 0ms));
}

}  // namespace
}  // namespace nalvoro::audio
