// The drawing kit the panel's cards and widgets share: fourteen line icons drawn from geometry on a
// 16-unit grid, the icon button, the accent gradient with a feathered edge, rounded outlines and a
// few text helpers. Everything paints into the ImDrawList it is given (or the current window's) and
// keeps nothing between frames. Rectangles are in pixels; lengths named in points go through pt().
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/style.h"

namespace nalvoro::ui {

enum class Icon : std::uint8_t {
    Mic,
    MicOff,
    Sliders,
    Close,
    Back,
    ChevronDown,
    Check,
    Play,
    Stop,
    Record,
    Refresh,
    Power,
    Speaker,
    Levels,
};
inline constexpr int kIconCount = 14;
// The "no icon" value of widgets that take an optional icon byte; never painted.
inline constexpr std::uint8_t kNoIcon = 255;

// What a widget reports about its frame.
struct Response {
    ImGuiID id = 0;
    ImRect rect;
    bool hovered = false;
    bool clicked = false;
    bool changed = false;
    bool focus_ring = false;  // focused from the keyboard: the widget draws paint_focus_ring
};

// 17 points of an arc (centre and radius in icon units, angles in radians from +x towards +y),
// placed at `origin` with `unit` pixels per icon unit.
std::array<ImVec2, 17> arc_points(ImVec2 centre, float radius, float start, float end,
                                  ImVec2 origin, float unit);

// Stroke width in points for an icon unit in points: max(unit, 0.9) * 1.6.
float icon_stroke_width(float unit_points);
// A corner radius in whole points: rounded half away from zero, limited to 0..255.
std::uint8_t whole_radius(float points);

// Paints `icon` into the square at box.Min with the box's width (the height is not used).
void paint_icon(ImDrawList* list, Icon icon, ImRect box, ImU32 colour);

// A 30 x 30 point clickable icon with a hover hint and a pointing hand; its id is the hint's text
// in the current ID scope.
Response icon_button(Icon icon, bool active, std::string_view hint);

// The accent gradient at t in [0, 1], made translucent by `opacity` (straight alpha).
ImU32 accent_colour(float t, float opacity = 1.0f);

// Fills a convex polygon with the accent gradient along origin + s * direction, with a one-point
// feathered edge; one vertex-coloured mesh on the font atlas's white texel, drawn without ImGui's
// anti-aliasing. Fewer than three points paint nothing.
void paint_gradient(ImDrawList* list, std::span<const ImVec2> points, ImVec2 origin,
                    ImVec2 direction, float opacity);

// A rounded rectangle filled with the accent gradient from its left edge to its right edge.
void paint_rounded_fill(ImDrawList* list, ImRect rect, float radius, float opacity);

// The width in pixels of a line one point wide: the display scale rounded to whole pixels (a tie
// goes to the thinner line), at least one. A line of whole pixels laid on pixel edges covers its
// pixels fully; one that falls between pixels smears into two rows of a blended colour.
float hairline_width();

// A rounded rectangle filled with `fill`, with a hairline of `outline` inside its edge. The edges
// are first moved to the nearest pixel edges, so fill and line end on whole pixels.
void paint_framed_rect(ImDrawList* list, ImRect rect, ImU32 fill, ImU32 outline, float radius);

// A horizontal hairline from x0 to x1 on the whole pixel rows whose middle is nearest to `y`.
void paint_hairline(ImDrawList* list, float x0, float x1, float y, ImU32 colour);

// The outline of a rounded rectangle, clockwise on screen, from the bottom-right corner, without a
// repeated closing point.
std::vector<ImVec2> rounded_outline(ImRect rect, float radius);

// Unicode default upper-casing without a locale ("i" and "ı" -> "I", "ß" -> "SS").
std::string to_upper(std::string_view utf8);

// A small upper-case heading: SemiBold 10.5 in the muted colour, 0.8 points of letter spacing.
Response caps_label(std::string_view text);

// Text with its face, size (points) and colour, not yet placed.
struct StyledText {
    std::string text;
    Face face = Face::regular;
    float size = 13.5f;
    ImU32 colour = kText;
};

// `text` in SemiBold at `size` points in the primary text colour.
StyledText semibold_text(std::string_view text, float size);

// Adds a label at the layout's cursor. `wrap_width` in pixels: 0 keeps it on one line, a positive
// width wraps at word boundaries.
Response label(const StyledText& text, float wrap_width = 0.0f);
Response label(std::string_view text, Face face, float size, ImU32 colour, float wrap_width = 0.0f);

// Size in pixels of `text` on one line in `face` at `size` points.
ImVec2 text_size(std::string_view text, Face face, float size);

// `text` cut so that it fits `max_width` pixels on one line in `face` at `size` points: the whole
// text when it fits, otherwise the longest prefix of whole characters followed by "…".
std::string ellipsize(std::string_view text, Face face, float size, float max_width);

// The widest a hover hint grows before its text wraps, in points.
inline constexpr float kHintMaxWidth = 300.0f;

// The hover hint (tooltip) of the control at `control` (pixels), shown in this frame: just below
// the control, or above it when the display has no room below, moved sideways to stay inside the
// display. It never covers its control or the pointer over it, and never leaves the window.
void hover_hint(std::string_view text, const ImRect& control);

// `text` cut so that, wrapped at `wrap_width` pixels in `face` at `size` points, it takes at most
// `max_lines` lines: the whole text when it does, otherwise the longest prefix of whole characters
// followed by "…".
std::string clamp_lines(std::string_view text, Face face, float size, float wrap_width,
                        int max_lines);

// Draws `text` on one line with its top-left corner at `pos`.
void draw_text(ImDrawList* list, ImVec2 pos, std::string_view text, Face face, float size,
               ImU32 colour);

}  // namespace nalvoro::ui
