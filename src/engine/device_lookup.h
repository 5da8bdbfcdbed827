// Finding audio devices by name. The program refers to devices only by the names the audio
// device layer reports: the settings store them, the panel lists them, the controller opens the
// devices they name. Names are compared byte for byte and are not unique; the layer's
// enumeration order decides among equal names. Every call enumerates afresh and keeps nothing,
// so any thread may call these.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio.h"

namespace nalvoro {

// The names of the direction's devices in enumeration order, duplicates kept. Never fails: a
// listing failure gives an empty list and a device whose name cannot be read is left out.
std::vector<std::string> list_device_names(audio::Host& host, audio::Direction direction);

// The device's name, or nothing when the layer cannot give it. Takes the handle and lets it go.
std::optional<std::string> device_name_or_none(std::shared_ptr<audio::Device> device);

// The first device of the direction named exactly `name`. Fails with the layer's text when it
// cannot list, else with "Cihaz bulunamadı: <name>" / "Device not found: <name>" (UI language of
// this moment) when no device carries the name.
std::expected<std::shared_ptr<audio::Device>, std::string> find_device_by_name(
    audio::Host& host, audio::Direction direction, std::string_view name);

// "Desteklenmeyen örnek formatı: <format>" / "Unsupported sample format: <format>" (UI language
// of this moment): the refusal of a device whose default format is not F32.
std::string unsupported_format_text(audio::SampleFormat format);

}  // namespace nalvoro
