// The panel's frame: the top bar, then either the main page (noise-cancellation and voice-test
// cards) or the settings page (header, settings and cable output cards, version line).
#include "ui/panel.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/shared_access.h"
#include "ui/cable_output_card.h"
#include "ui/card.h"
#include "ui/draw_kit.h"
#include "ui/layout.h"
#include "ui/noise_cancellation_card.h"
#include "ui/panel_frame.h"
#include "ui/panel_texts.h"
#include "ui/settings_card.h"
#include "ui/style.h"
#include "ui/voice_test_card.h"
#include "ui/wordmark.h"

namespace nalvoro::ui {

std::uint64_t PanelHost::now_ms() const {
    using namespace std::chrono;
    const auto since_epoch =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
}

namespace {

constexpr float kIconButton = 30.0f;
constexpr float kWordmarkMaxWidth = 104.0f;
constexpr float kSettingsTitleSize = 16.0f;

// The two icon buttons, the first added (minimize to tray) at the right end.
void top_bar_buttons(PanelState& state, PanelHost& host, const Row& row) {
    const float button = pt(kIconButton);
    const float gap = pt(2.0f);
    row.place(row.right() - button, button);
    const bool hide = icon_button(Icon::Close, false, texts::kMinimizeToTray.pick()).clicked;
    report_item(host, "minimize");
    if (hide) {
        state.was_focused = false;
        host.hide_main_window();
    }
    row.place(row.right() - 2 * button - gap, button);
    const bool flip =
        icon_button(Icon::Sliders, state.settings_open, texts::kSettings.pick()).clicked;
    report_item(host, "settings");
    if (flip) {
        state.settings_open = !state.settings_open;
    }
}

// The wordmark at the left, 30 points high, and the icon buttons at the right.
void draw_top_bar(PanelState& state, PanelHost& host) {
    Row row(pt(kIconButton));
    const Picture wordmark = host.wordmark();
    if (wordmark.texture != nullptr && wordmark.width > 0 && wordmark.height > 0) {
        // Fit inside 104 x 30 points, aspect kept.
        const float aspect =
            static_cast<float>(wordmark.width) / static_cast<float>(wordmark.height);
        float height = pt(kWordmarkHeight);
        float width = height * aspect;
        if (width > pt(kWordmarkMaxWidth)) {
            width = pt(kWordmarkMaxWidth);
            height = width / aspect;
        }
        row.place(row.left(), height);
        ImGui::Image(reinterpret_cast<ImTextureID>(wordmark.texture), ImVec2(width, height));
    }
    top_bar_buttons(state, host, row);
    row.end();
}

// Back button and the page title.
void draw_settings_header(PanelState& state, PanelHost& host) {
    const std::string_view title = texts::kSettings.pick();
    const float title_height = text_size(title, Face::semibold, kSettingsTitleSize).y;
    Row row(std::max(pt(kIconButton), title_height));
    row.place(row.left(), pt(kIconButton));
    const bool back = icon_button(Icon::Back, false, texts::kBack.pick()).clicked;
    report_item(host, "back");
    if (back) {
        state.settings_open = false;  // the rest of this page is still drawn in this frame
    }
    row.place(row.left() + pt(kIconButton) + ImGui::GetStyle().ItemSpacing.x, title_height);
    label(semibold_text(title, kSettingsTitleSize));
    row.end();
}

// The version line centred at the bottom of the panel.
void draw_version_at_bottom() {
    const std::string text = version_text();
    const ImVec2 size = text_size(text, Face::regular, 11.5f);
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
    const float left = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x;
    const float width = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
    ImGui::SetCursorScreenPos(
        ImVec2(left + (width - size.x) * 0.5f, std::max(cursor.y, bottom - size.y)));
    version_label();
}

void draw_settings_page(PanelState& state, PanelHost& host) {
    const SharedSnapshot shared = take_snapshot(*state.control);
    const PanelFrame frame{state, host, shared};
    draw_settings_header(state, host);
    add_space(4.0f);
    draw_card([&] { settings_card(frame); });
    add_space(10.0f);
    draw_card([&] { cable_output_card(frame); });
    draw_version_at_bottom();
}

void draw_main_page(PanelState& state, PanelHost& host) {
    const SharedSnapshot shared = take_snapshot(*state.control);
    const PanelFrame frame{state, host, shared};
    draw_card([&] { noise_cancellation_card(frame); });
    add_space(10.0f);
    // The worker (20 s limit) or the Stop button ended the take since the last main-page frame.
    if (state.was_recording && !shared.recording_active) {
        host.write_voice_test_files();
    }
    state.was_recording = shared.recording_active;
    draw_card([&] { voice_test_card(frame); });
}

}  // namespace

void draw_panel(PanelState& state, PanelHost& host) {
    IM_ASSERT(state.control != nullptr && "the App creates the control block before any frame");
    draw_top_bar(state, host);
    add_space(10.0f);
    // Read after the top bar, so the settings button's click counts in this frame.
    if (state.settings_open) {
        draw_settings_page(state, host);
    } else {
        draw_main_page(state, host);
    }
}

void paint_panel_frame() {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 max = min + ImGui::GetWindowSize();
    // The window's own clipping stops short of its edges, where the outline lies.
    list->PushClipRect(min, max, false);
    paint_framed_rect(list, ImRect(min, max), kPanelBg, kOutline, 0.0f);
    list->PopClipRect();
}

void draw_panel_window(PanelState& state, PanelHost& host, float scale) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f * scale, 16.0f * scale));
    // ImGui's own border would straddle the pixels at fractional scales; paint_panel_frame draws
    // the outline instead.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kPanelBg);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    const bool open = ImGui::Begin("##panel", nullptr, flags);
    // Begin has taken its padding, rounding, border and fill; tooltips begun inside must not.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (open) {
        paint_panel_frame();
        draw_panel(state, host);
    }
    ImGui::End();
}

}  // namespace nalvoro::ui
