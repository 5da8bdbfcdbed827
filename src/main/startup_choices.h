// The choices create_app makes from the stored settings and the system's devices: language,
// microphone (choose_microphone, beside the cable names), cable output, the two switches and the
// effect preset. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "winmic/cable_names.h"

namespace nalvoro {

// English exactly when the stored "lang" is "en"; any other stored value is Turkish; without
// one, English unless the system UI language (a LANGID) is Turkish.
bool choose_english(const std::optional<std::string>& stored, std::uint16_t system_language);

// The stored name when it is a cable output; else the first beginning with "CABLE Input",
// "Nalvoro" or "Sanal Kablo"; else the first; else "".
std::string choose_cable_output(const std::optional<std::string>& stored,
                                std::span<const std::string> cables);

// "on" and "make_default": true when absent, else exactly "true".
bool read_switch(const std::optional<std::string>& stored);

// "preset": an optional "+", then decimal digits only, at most 2^64 - 1; unparsable, absent or
// above 3 gives 0.
std::uint64_t read_preset(const std::optional<std::string>& stored);

}  // namespace nalvoro
