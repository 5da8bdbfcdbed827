#include "ui/settings_card.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/ui_language.h"
#include "ui/card.h"
#include "ui/draw_kit.h"
#include "ui/layout.h"
#include "ui/panel_texts.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace nalvoro::ui {
namespace {

constexpr float kSwitchWidth = 44.0f;
constexpr float kSwitchHeight = 24.0f;
constexpr float kPillHeight = 34.0f;
constexpr float kBadgePadX = 8.0f;
constexpr float kBadgePadY = 4.0f;
constexpr float kBadgeTextSize = 12.0f;

// A settings row: the title column at the left and a control of the given size at the right
// edge, both centred on the row's height. `control` draws at the cursor.
template <typename Control>
void settings_row(std::string_view title, std::string_view subtitle, ImVec2 control_size,
                  Control&& control) {
    Row row(std::max(section_title_height(title, subtitle), control_size.y));
    row_title(row, title, subtitle);
    row.place(row.right() - control_size.x, control_size.y);
    control();
    row.end();
}

void make_default_toggle(const PanelFrame& frame, bool& make_default) {
    const bool changed = toggle_switch("make_default", make_default).changed;
    frame.placed("make_default");
    if (changed) {
        frame.control().make_default.store(make_default, std::memory_order_relaxed);
    }
}

ImVec2 shortcut_badge_size() {
    const ImVec2 text = text_size(texts::kShortcutKeys, Face::regular, kBadgeTextSize);
    return ImVec2(text.x + pt(2 * kBadgePadX), text.y + pt(2 * kBadgePadY));
}

// "Ctrl+Alt+N" in a small dark frame; display only.
void shortcut_badge() {
    const ImVec2 size = shortcut_badge_size();
    ImGui::Dummy(size);
    const ImVec2 min = ImGui::GetItemRectMin();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, ImVec2(min.x + size.x, min.y + size.y), kBadgeFill, pt(6.0f));
    draw_text(list, ImVec2(min.x + pt(kBadgePadX), min.y + pt(kBadgePadY)), texts::kShortcutKeys,
              Face::regular, kBadgeTextSize, kText);
}

// The two language buttons, "English" at the right end. Only a real change of language writes
// it and redraws the tray.
void language_selector(const PanelFrame& frame) {
    const float gap = pt(4.0f);
    const float turkish_width = pill_width(kNoIcon, texts::kTurkishButton);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float english_x = start.x + turkish_width + gap;

    ImGui::SetCursorScreenPos(ImVec2(english_x, start.y));
    const bool english_before = english_ui();
    const bool english = pill_button(english_before ? PillKind::Accent : PillKind::Neutral, kNoIcon,
                                     texts::kEnglishButton, true)
                             .clicked;
    frame.placed("english");
    if (english && !english_ui()) {
        set_english_ui(true);
        frame.host.refresh_tray(frame.control().enabled.load(std::memory_order_relaxed));
    }
    ImGui::SetCursorScreenPos(start);
    const bool turkish = pill_button(english_ui() ? PillKind::Neutral : PillKind::Accent, kNoIcon,
                                     texts::kTurkishButton, true)
                             .clicked;
    frame.placed("turkish");
    if (turkish && english_ui()) {
        set_english_ui(false);
        frame.host.refresh_tray(frame.control().enabled.load(std::memory_order_relaxed));
    }
}

ImVec2 language_selector_size() {
    return ImVec2(pill_width(kNoIcon, texts::kEnglishButton) + pt(4.0f) +
                      pill_width(kNoIcon, texts::kTurkishButton),
                  pt(kPillHeight));
}

// A horizontal line in the middle of a 10-point band across the card.
void row_separator() {
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, pt(10.0f)));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    paint_hairline(ImGui::GetWindowDrawList(), min.x, max.x, (min.y + max.y) * 0.5f, kOutline);
}

}  // namespace

void settings_card(const PanelFrame& frame) {
    // Read every frame, written only when the user flips the switch: the switch always shows
    // the value the controller sees.
    bool make_default = frame.control().make_default.load(std::memory_order_relaxed);
    // The texts are chosen before any button runs, so a change of language shows from the next
    // frame on.
    const std::string_view make_default_title = texts::kMakeDefaultTitle.pick();
    const std::string_view make_default_subtitle = texts::kMakeDefaultSubtitle.pick();
    const std::string_view shortcut_title = texts::kShortcutTitle.pick();
    const std::string_view shortcut_subtitle = texts::kShortcutSubtitle.pick();
    const std::string_view language_title = texts::kLanguageTitle.pick();

    settings_row(make_default_title, make_default_subtitle,
                 ImVec2(pt(kSwitchWidth), pt(kSwitchHeight)),
                 [&] { make_default_toggle(frame, make_default); });
    row_separator();
    settings_row(shortcut_title, shortcut_subtitle, shortcut_badge_size(),
                 [] { shortcut_badge(); });
    row_separator();
    settings_row(language_title, "", language_selector_size(), [&] { language_selector(frame); });
}

}  // namespace nalvoro::ui
