#include "ui/noise_cancellation_card.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/animation.h"
#include "ui/device_combo.h"
#include "ui/draw_kit.h"
#include "ui/layout.h"
#include "ui/panel_texts.h"
#include "ui/presets.h"
#include "ui/status_rules.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "winmic/cable_names.h"

namespace nalvoro::ui {
namespace {

constexpr float kDiscArea = 52.0f;  // points, the disc's square with room for the halo
constexpr float kDiscDiameter = 42.0f;
constexpr float kDiscIcon = 20.0f;
constexpr float kSwitchWidth = 44.0f;
constexpr float kSwitchHeight = 24.0f;
// The status column leaves this much at the right for the switch and its spacing.
constexpr float kStatusRightRoom = 56.0f;
constexpr float kTitleSize = 15.5f;
constexpr float kStatusSize = 12.0f;
constexpr float kMeterHeight = 6.0f;
// A longer status (a system error with a path in it) is cut with "…" and shown whole on hover,
// so the voice-test card below keeps its place inside the window.
constexpr int kStatusLines = 3;

ImU32 tone_colour(StatusTone tone) {
    switch (tone) {
        case StatusTone::Failure:
            return kStatusRed;
        case StatusTone::Running:
            return kStatusGreen;
        case StatusTone::Starting:
            return kStatusAmber;
        case StatusTone::Off:
            break;
    }
    return kMuted;
}

ImRect square_around(ImVec2 centre, float side_pixels) {
    const float half = side_pixels * 0.5f;
    return ImRect(centre.x - half, centre.y - half, centre.x + half, centre.y + half);
}

// The disc: a glowing accent disc with the microphone while noise cancellation runs, a grey one
// with the crossed microphone otherwise. Senses hover only.
void power_disc(const PanelFrame& frame, bool active) {
    ImGui::Dummy(ImVec2(pt(kDiscArea), pt(kDiscArea)));
    frame.placed("power_disc");
    const ImVec2 c = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()).GetCenter();
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (active) {
        const float h = animate_towards(ImGui::GetID("halo"),
                                        level_fraction(frame.shared.output_level), kHaloGlide);
        const float opacity = halo_opacity(h);
        const int alpha = std::clamp(static_cast<int>(255.0f * opacity + 0.5f), 0, 255);
        list->AddCircleFilled(
            c, pt(halo_radius(h)),
            (kHaloColour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT), 48);
        const ImRect disc = square_around(c, pt(kDiscDiameter));
        const std::vector<ImVec2> outline = rounded_outline(disc, pt(kDiscDiameter * 0.5f));
        paint_gradient(list, outline, disc.Min, ImVec2(disc.GetWidth(), disc.GetHeight()), 1.0f);
        paint_icon(list, Icon::Mic, square_around(c, pt(kDiscIcon)), kWhite);
    } else {
        list->AddCircleFilled(c, pt(kDiscDiameter * 0.5f), kIdleDisc, 48);
        paint_icon(list, Icon::MicOff, square_around(c, pt(kDiscIcon)), kMuted);
    }
}

// The status text as shown: at most kStatusLines lines in a column `width` pixels wide.
std::string shown_status(const Status& status, float width) {
    return clamp_lines(status.text, Face::regular, kStatusSize, width, kStatusLines);
}

// The title and the status text below it, in a column `width` pixels wide. A status cut short
// shows the whole text when hovered.
void status_line(const PanelFrame& frame, const Status& status, float width) {
    ItemSpacing spacing(ImGui::GetStyle().ItemSpacing.x / pt(1.0f), 3.0f);
    ImGui::BeginGroup();
    add_space(6.0f);
    label(semibold_text(texts::kNoiseCancellation.pick(), kTitleSize));
    const std::string shown = shown_status(status, width);
    const Response text = label(shown, Face::regular, kStatusSize, tone_colour(status.tone), width);
    frame.placed("status");
    if (shown != status.text && text.hovered) {
        hover_hint(status.text, text.rect);
    }
    ImGui::EndGroup();
}

float status_line_height(const Status& status, float width) {
    const float title = text_size(texts::kNoiseCancellation.pick(), Face::semibold, kTitleSize).y;
    const std::string text = shown_status(status, width);
    const float body = text_height(text.data(), text.data() + text.size(),
                                   font(Face::regular, kStatusSize), pt(kStatusSize), width);
    return pt(6.0f) + title + pt(3.0f) + body;
}

// The on/off switch: writes `enabled` and brings the tray in line on a change.
void enable_switch(const PanelFrame& frame) {
    bool enabled = frame.shared.enabled;
    const Response response = toggle_switch("enabled", enabled);
    frame.placed("enable_switch");
    if (response.hovered) {
        hover_hint(std::string(texts::kShortcutWord.pick()) + ": " + texts::kShortcutKeys,
                   response.rect);
    }
    if (response.changed) {
        frame.control().enabled.store(enabled, std::memory_order_relaxed);
        frame.host.refresh_tray(enabled);
    }
}

// Disc, status column and switch in one row, each centred on the row's height.
void power_header(const PanelFrame& frame) {
    const SharedSnapshot& shared = frame.shared;
    const bool active = shared.enabled && shared.pipeline_running;
    const std::uint64_t silence = update_silence(frame.state.last_sound_ms, shared.input_level,
                                                 shared.pipeline_running, frame.host.now_ms());
    const Status status = choose_status({!frame.state.cable_names.empty(), shared.status_text,
                                         silence, shared.pipeline_running, shared.enabled});

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float left = ImGui::GetCursorScreenPos().x;
    const float status_x = left + pt(kDiscArea) + spacing + pt(4.0f);
    const float avail_right = left + ImGui::GetContentRegionAvail().x;
    const float status_width = std::max(avail_right - status_x - pt(kStatusRightRoom), pt(40.0f));
    const float status_height = status_line_height(status, status_width);

    Row row(std::max({pt(kDiscArea), status_height, pt(kSwitchHeight)}));
    row.place(left, pt(kDiscArea));
    power_disc(frame, active);
    row.place(status_x, status_height);
    status_line(frame, status, status_width);
    row.place(row.right() - pt(kSwitchWidth), pt(kSwitchHeight));
    enable_switch(frame);
    row.end();
}

// The processed voice's level as an accent bar on a dark track, directly under the combo.
void level_meter(const PanelFrame& frame) {
    const float target =
        frame.shared.pipeline_running ? level_fraction(frame.shared.output_level) : 0.0f;
    const float shown = animate_towards(ImGui::GetID("level_meter"), target, kMeterGlide);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, pt(kMeterHeight)));
    frame.placed("level_meter");
    const ImRect bar(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(bar.Min, bar.Max, kIdleDisc, pt(3.0f));
    const ImRect filled(bar.Min, ImVec2(bar.Min.x + bar.GetWidth() * shown, bar.Max.y));
    paint_rounded_fill(list, filled, pt(3.0f), 1.0f);
}

void microphone_combo(const PanelFrame& frame) {
    const std::vector<std::string> choices = microphone_choices(frame.state.input_names);
    const Icon icon = frame.shared.enabled ? Icon::Mic : Icon::MicOff;
    const bool changed = device_combo("mic", icon, frame.state.mic_name, choices);
    frame.placed("mic_combo");
    if (changed) {
        set_mic_name(frame.control(), frame.state.mic_name);
    }
}

void effect_combo(const PanelFrame& frame) {
    const std::vector<std::string> labels = preset_labels();
    std::string selection = preset_label_for_index(frame.shared.preset_index);
    const bool changed = device_combo("preset", Icon::Levels, selection, labels);
    frame.placed("preset_combo");
    if (changed) {
        frame.engine().preset_index.store(preset_index_for_label(selection),
                                          std::memory_order_relaxed);
    }
}

}  // namespace

float halo_radius(float h) {
    return 22.0f + 4.0f * h;
}

float halo_opacity(float h) {
    return 0.18f + 0.25f * h;
}

void noise_cancellation_card(const PanelFrame& frame) {
    power_header(frame);
    add_space(6.0f);
    caps_label(texts::kMicrophone.pick());
    microphone_combo(frame);
    level_meter(frame);
    add_space(8.0f);
    caps_label(texts::kVoiceEffect.pick());
    effect_combo(frame);
}

}  // namespace nalvoro::ui
