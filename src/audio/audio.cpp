#include "audio/audio.h"

#include "audio/config_check.h"

namespace nalvoro::audio {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::I64:
            return "I64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::U32:
            return "U32";
        case SampleFormat::U64:
            return "U64";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
    }
    return "?";
}

std::expected<void, std::string> check_stream_config(const StreamConfig& config,
                                                     std::string_view what) {
    if (config.channels == 0 || config.sample_rate == 0) {
        return std::unexpected("Cannot open the " + std::string(what) + ": " +
                               std::to_string(config.channels) + " channels at " +
                               std::to_string(config.sample_rate) +
                               " Hz is not a valid stream configuration");
    }
    return {};
}

std::string wrong_direction_text(std::string_view device_name, Direction wanted) {
    std::string text = "\"";
    text += device_name;
    text += wanted == Direction::Input ? "\" is not an input device" : "\" is not an output device";
    return text;
}

std::string stream_label(Direction direction, std::string_view device_name) {
    return std::string(direction == Direction::Input ? "capture" : "playback") + " stream on \"" +
           std::string(device_name) + "\"";
}

}  // namespace nalvoro::audio
