// How the toolkit's widgets take their place and their input: an exact size at the layout's cursor,
// ImGui's hover and click, and Space or Enter for the widget that has the keyboard focus.
//
// Tab and Shift+Tab move the keyboard focus through the enabled clickable widgets of the previous
// frame in reading order (rows from top to bottom, left to right within a row), wrapping at the
// ends; while a popup is open, through the popup's widgets only. A widget focused that way shows a
// focus ring until the next mouse press; a widget focused by a click shows none.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/draw_kit.h"

namespace nalvoro::ui {

enum class Sense : std::uint8_t {
    hover,  // hovered only: never clicked, never focused
    click,  // a primary click (press and release on it), or Space/Enter while focused
};

// Allocates `size` pixels at the cursor of the current window under `id` and reads its input.
Response interact(ImGuiID id, ImVec2 size, Sense sense);

// Enters the widget `id` of the current window, at `rect`, into this frame's Tab order; true when
// it has the keyboard focus and that focus came from the keyboard (its ring is to be drawn). For
// widgets that read their input without interact(); interact() does this itself.
bool enter_tab_order(ImGuiID id, const ImRect& rect);

// The focus ring's gap to the widget and its line width, in points.
inline constexpr float kFocusRingGap = 2.0f;
inline constexpr float kFocusRingLine = 1.5f;

// The focus ring around a widget at `rect` whose corners are rounded by `rounding` pixels: an
// accent-coloured line just outside it, with the rounding grown by the same gap.
void paint_focus_ring(ImDrawList* list, const ImRect& rect, float rounding);

// True when Space or Enter was pressed this frame (repeats excluded).
bool activation_key_pressed();

// Sets the pointing-hand cursor.
void pointing_hand();

}  // namespace nalvoro::ui
