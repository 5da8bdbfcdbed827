// The frame every card of the panel is drawn in, and the two small labels other cards share:
// the two-line row title and the version line.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

namespace nalvoro::ui {

inline constexpr ImU32 kCardFill = IM_COL32(22, 25, 34, 255);
inline constexpr ImU32 kCardOutline = IM_COL32(38, 43, 58, 255);
inline constexpr float kCardRounding = 14.0f;  // points, all four corners
inline constexpr float kCardMargin = 14.0f;    // points, inside, on all four sides

// Draws a card across the available width and runs `body` inside it; the card is as tall as
// what the body drew plus the margins. Its frame is painted under the body.
void draw_card(const std::function<void()>& body);

// A row's title (SemiBold 13.5) and, when not empty, its subtitle (11.5, muted) two points
// below; an empty subtitle puts 8 points of space above the title instead. Call inside the
// row's vertical group.
void section_title(std::string_view title, std::string_view subtitle);

// The height section_title takes, in pixels (rows centre their control on it).
float section_title_height(std::string_view title, std::string_view subtitle);

class Row;
// section_title in its vertical group at the left of `row`, its text centred on the row's height:
// the space above a lone title is not counted, so the title lines up with the row's control.
void row_title(const Row& row, std::string_view title, std::string_view subtitle);

// "Nalvoro 26.1.2" at 11.5 in the muted colour.
void version_label();

// The version line's text.
std::string version_text();

}  // namespace nalvoro::ui
