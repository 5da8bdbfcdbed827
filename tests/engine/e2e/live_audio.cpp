#include "live_audio.h"

#include <algorithm>

#include "engine/device_lookup.h"
#include "platform/audio_format.h"
#include "wav_io.h"

namespace nalvoro::live {
namespace {

constexpr std::uint32_t kRate = kSampleRate;
constexpr std::size_t kRingSeconds = 10;  // what the drain thread may fall behind by

double seconds_since(Clock::time_point origin) {
    return std::chrono::duration<double>(Clock::now() - origin).count();
}

}  // namespace

std::optional<std::map<std::string, std::string>> parse_options(
    int argc, char** argv, std::initializer_list<std::string> keys) {
    std::map<std::string, std::string> options;
    if (argc % 2 != 1) {
        return std::nullopt;  // a key without its value
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (std::ranges::find(keys, key) == keys.end() || options.contains(key) ||
            *argv[i + 1] == '\0') {
            return std::nullopt;
        }
        options[key] = argv[i + 1];
    }
    if (options.size() != keys.size()) {
        return std::nullopt;
    }
    return options;
}

std::optional<std::vector<float>> read_clip(const std::filesystem::path& path, const char* tool) {
    auto clip = wav::read_file(path);
    if (!clip || clip->channels != 1 || clip->sample_rate != kRate) {
        std::fprintf(stderr, "%s: %s: a 48 kHz mono WAV is needed\n", tool, path.string().c_str());
        return std::nullopt;
    }
    return std::move(clip->samples);
}

std::unique_ptr<audio::Stream> play(audio::Host& host, const char* name, Player& player) {
    auto device = find_device_by_name(host, audio::Direction::Output, name);
    if (!device) {
        std::fprintf(stderr, "live audio: %s\n", device.error().c_str());
        return nullptr;
    }
    const auto config = (*device)->default_output_config();
    if (!config || config->sample_rate != kRate) {
        std::fprintf(stderr, "live audio: %s: not a 48 kHz output\n", name);
        return nullptr;
    }
    const std::size_t channels = std::max<std::size_t>(config->channels, 1);
    auto stream = host.build_output_stream(
        **device, *config,
        [&player, channels, seen = std::uint32_t{0}, position = std::size_t{0},
         end = std::size_t{0}](std::span<float> block) mutable {
            if (const std::uint32_t cues = player.cues.load(); cues != seen) {
                seen = cues;  // a new cue: from the clip's start
                position = 0;
                end = player.cued_end.load();
            }
            const bool loop = player.loop.load() && end > 0;
            for (std::size_t i = 0; i < block.size(); i += channels) {
                if (loop && position == end) {
                    position = 0;
                }
                float value = 0.0f;
                if (position < end) {
                    value = player.clip[position++];
                }
                const std::size_t last = std::min(i + channels, block.size());
                std::fill(block.begin() + static_cast<std::ptrdiff_t>(i),
                          block.begin() + static_cast<std::ptrdiff_t>(last), value);
            }
            if (position >= end) {
                player.finished.store(seen);
            }
        },
        [](std::string_view) {});
    if (!stream || !(*stream)->start()) {
        std::fprintf(stderr, "live audio: cannot play into %s\n", name);
        return nullptr;
    }
    return std::move(*stream);
}

Recorder::Recorder(std::FILE* file, std::FILE* block_times)
    : file_(file), block_times_(block_times), visible_(kVisibleRoom) {
    auto ends = make_sample_ring(kRingSeconds * kRate);
    producer_ = std::move(ends.producer);
    consumer_ = std::move(ends.consumer);
    auto times = make_sample_ring(kRingSeconds * 2000);  // room for blocks of 1 ms
    times_producer_ = std::move(times.producer);
    times_consumer_ = std::move(times.consumer);
    block_mono_.reserve(16384);
}

Recorder::~Recorder() {
    finish();
}

bool Recorder::start(audio::Host& host, const char* name, Clock::time_point origin) {
    auto device = find_device_by_name(host, audio::Direction::Input, name);
    if (!device) {
        std::fprintf(stderr, "live audio: %s\n", device.error().c_str());
        return false;
    }
    const auto config = (*device)->default_input_config();
    if (!config || config->sample_rate != kRate) {
        std::fprintf(stderr, "live audio: %s: not a 48 kHz input\n", name);
        return false;
    }
    const std::size_t channels = std::max<std::size_t>(config->channels, 1);
    drainer_ = std::thread([this] { drain(); });
    auto stream = host.build_input_stream(
        **device, *config,
        [this, channels, origin](std::span<const float> block) {
            const double now = seconds_since(origin);
            block_mono_.clear();
            for (std::size_t i = 0; i < block.size(); i += channels) {
                block_mono_.push_back(block[i]);
            }
            lost_.fetch_add(block_mono_.size() - producer_.push(block_mono_));
            const std::uint64_t frames = frames_.fetch_add(block_mono_.size()) + block_mono_.size();
            const double visible = now - static_cast<double>(frames) / kRate;
            if (const std::size_t n = visible_count_.load(); n < visible_.size()) {
                visible_[n] = visible;
                visible_count_.store(n + 1);
            }
            if (block_times_ != nullptr) {
                const float pair[2] = {static_cast<float>(block_mono_.size()),
                                       static_cast<float>(visible)};
                times_producer_.push(pair);
            }
        },
        [name](std::string_view error) {
            std::fprintf(stderr, "live audio: recording %s: %.*s\n", name,
                         static_cast<int>(error.size()), error.data());
        });
    if (!stream || !(*stream)->start()) {
        std::fprintf(stderr, "live audio: cannot record %s\n", name);
        return false;
    }
    stream_ = std::move(*stream);
    return true;
}

void Recorder::drain() {
    std::vector<float> chunk(kRate / 10);
    for (;;) {
        const bool last = stop_.load();  // read before the take, so nothing pushed is left over
        if (block_times_ != nullptr) {
            for (std::size_t t; (t = times_consumer_.take(chunk)) > 0;) {
                std::fwrite(chunk.data(), sizeof(float), t, block_times_);
            }
        }
        const std::size_t n = consumer_.take(chunk);
        if (n > 0) {
            if (file_ != nullptr) {
                std::fwrite(chunk.data(), sizeof(float), n, file_);
            } else {
                samples_.insert(samples_.end(), chunk.begin(),
                                chunk.begin() + static_cast<std::ptrdiff_t>(n));
            }
            continue;
        }
        if (last) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Recorder::finish() {
    stream_.reset();  // the callback runs no more
    stop_ = true;
    if (drainer_.joinable()) {
        drainer_.join();
    }
    for (std::FILE* f : {file_, block_times_}) {
        if (f != nullptr) {
            std::fflush(f);
        }
    }
}

double Recorder::start_time() const {
    const std::size_t n = std::min(visible_count_.load(), visible_.size());
    if (n == 0) {
        return 0.0;
    }
    std::vector<double> sorted(visible_.begin(), visible_.begin() + static_cast<std::ptrdiff_t>(n));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n / 2),
                     sorted.end());
    return sorted[n / 2];
}

}  // namespace nalvoro::live
