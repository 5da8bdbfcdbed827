// Checks shared by the backends (not part of the public interface).
#pragma once

#include "audio/audio.h"

#include <expected>
#include <string>
#include <string_view>

namespace nalvoro::audio {

// A stream needs at least one channel and a positive rate. `what` names the stream in the text,
// for example "capture stream on \"Fake Microphone\"".
std::expected<void, std::string> check_stream_config(const StreamConfig& config,
                                                     std::string_view what);

// "capture stream on \"<device name>\"" / "playback stream on \"<device name>\"".
std::string stream_label(Direction direction, std::string_view device_name);

// "\"<device name>\" is not an input device" (or output): a device asked for the wrong direction.
std::string wrong_direction_text(std::string_view device_name, Direction wanted);

}  // namespace nalvoro::audio
