// The panel's switch and pill button, drawn with the drawing kit instead of ImGui's stock widgets.
// Both are called anew every frame; the switch's glide lives in ImGui's storage under its id.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/draw_kit.h"

namespace nalvoro::ui {

// Seconds of the switch's glide between off and on.
inline constexpr float kSwitchGlide = 0.15f;

// A 44 x 24 point on/off switch bound to `value`. A click (or Space/Enter while focused) flips
// `value` and marks the response changed in that frame only; the knob then glides over 0.15 s, and
// a value changed from outside glides too, without the changed mark.
Response toggle_switch(const char* id, bool& value);

// The switch's progress (0 off .. 1 on) under `id` in the current window, as the last frame left
// it; -1 when the switch has not been drawn yet.
float switch_progress(const char* id);

enum class PillKind : std::uint8_t { Accent, Neutral, Danger };

// Width in pixels of a pill button with this label and icon (kNoIcon for none).
float pill_width(std::uint8_t icon, std::string_view label);

// A 34-point high rounded button: label + 28 points wide, plus 20 with an icon, or `min_width`
// pixels when that is wider (the label stays at its place from the left). A disabled button
// draws at 40 % and senses hover only: never clicked, no pointing hand. Its id is made of the label,
// kind and icon in the current ID scope (PushID to tell apart two identical buttons). As in ImGui,
// text from "##" on is not shown and "###" takes the id from what follows it alone
// ("Stop  3.2 s###rec" keeps one id while its text changes).
Response pill_button(PillKind kind, std::uint8_t icon, std::string_view label, bool enabled,
                     float min_width = 0.0f);

}  // namespace nalvoro::ui
