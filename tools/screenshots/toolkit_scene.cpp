#include "tools/screenshots/toolkit_scene.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/ui_language.h"
#include "ui/device_combo.h"
#include "ui/draw_kit.h"
#include "ui/widgets.h"

namespace nalvoro::screenshots {

using namespace nalvoro::ui;

namespace {

void same_line() {
    ImGui::SameLine(0.0f, pt(12.0f));
}

}  // namespace

ShotOptions widgets_tile_options(float scale) {
    return {.width_points = 380.0f, .height_points = 560.0f, .scale = scale, .frames = 3};
}

DrawFunction widgets_tile(ToolkitMarks& marks) {
    struct State {
        bool off = false, on = true, hovered = false;
        std::string chosen = "Mikrofon (USB Audio Device)";
        std::string none;
        std::string long_name =
            "CABLE Input (VB-Audio Virtual Cable) — ikinci çıkış, çok uzun bir ad";
        std::string cjk = "🎧 麦克风 (USB) — Микрофон 🎙️";
    };
    return [&marks, s = State{}](int, FrameInput& input) mutable {
        set_english_ui(false);
        // A device name in a script Inter lacks, with emoji: their glyphs come from system faces
        // after the atlas is rebuilt between frames.
        current_fonts()->require_text(s.cjk);
        caps_label("Anahtar");
        auto& [off, on, hovered, chosen, none, long_name, cjk] = s;
        marks.switch_off = toggle_switch("off", off).rect;
        same_line();
        marks.switch_on = toggle_switch("on", on).rect;
        same_line();
        marks.switch_hovered = toggle_switch("hovered", hovered).rect;
        input.mouse = marks.switch_hovered.GetCenter();
        same_line();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pt(4.0f));
        label("kapalı · açık · üzerinde", Face::regular, 12.0f, kMuted);

        caps_label("Düğmeler");
        struct Pill {
            PillKind kind;
            Icon icon;
            const char* text;
        };
        const Pill pills[] = {{PillKind::Accent, Icon::Record, "Kaydet"},
                              {PillKind::Neutral, Icon::Play, "Dinle"},
                              {PillKind::Danger, Icon::Stop, "Durdur"}};
        for (bool enabled : {true, false}) {
            for (int k = 0; k < 3; ++k) {
                if (k > 0)
                    same_line();
                marks.pill[enabled][k] =
                    pill_button(pills[k].kind, static_cast<std::uint8_t>(pills[k].icon),
                                pills[k].text, enabled)
                        .rect;
            }
        }
        pill_button(PillKind::Accent, kNoIcon, "Türkçe", true);
        same_line();
        pill_button(PillKind::Neutral, kNoIcon, "English", true);
        same_line();
        pill_button(PillKind::Neutral, static_cast<std::uint8_t>(Icon::Refresh), "Yenile", true);
        same_line();
        pill_button(PillKind::Danger, static_cast<std::uint8_t>(Icon::Power), "Çıkış", true);

        caps_label("Seçim kutusu");
        const std::vector<std::string> items{chosen, long_name};
        device_combo("mic", Icon::Mic, chosen, items);
        device_combo("preset", Icon::Levels, none, items);
        device_combo("out", Icon::Speaker, long_name, items);
        device_combo("cjk", Icon::MicOff, cjk, items);

        caps_label("Simgeler");
        ImDrawList* list = ImGui::GetWindowDrawList();
        for (float size : {16.0f, 20.0f}) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float step = pt(size + (size < 18.0f ? 8.0f : 4.5f));
            for (int i = 0; i < kIconCount; ++i) {
                const ImVec2 min(at.x + i * step, at.y);
                paint_icon(list, static_cast<Icon>(i),
                           ImRect(min, min + ImVec2(pt(size), pt(size))), kText);
            }
            ImGui::Dummy(ImVec2(pt(size), pt(size)));
        }
        icon_button(Icon::Sliders, true, "Ayarlar");
        ImGui::SameLine(0.0f, pt(4.0f));
        icon_button(Icon::Close, false, "Tepsiye küçült");
        ImGui::SameLine(0.0f, pt(4.0f));
        icon_button(Icon::Back, false, "Geri");
        ImGui::SameLine(0.0f, pt(12.0f));
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pt(7.0f));
        label("etkin · boşta · boşta", Face::regular, 12.0f, kMuted);
    };
}

ShotOptions combo_tile_options(float scale) {
    return {.width_points = 380.0f, .height_points = 560.0f, .scale = scale, .frames = 6};
}

DrawFunction combo_tile(ToolkitMarks& marks) {
    struct State {
        std::string chosen = "Headset Microphone (Jabra)";
        std::string none;
        std::string out = "CABLE Input (VB-Audio Virtual Cable)";
    };
    return [&marks, s = State{}](int frame, FrameInput& input) mutable {
        set_english_ui(true);
        caps_label("Microphone");
        auto& [chosen, none, out] = s;
        const std::vector<std::string> items{"Microphone (Realtek High Definition Audio)", chosen,
                                             "Webcam C920", "Line In", "Mikrofon dizisi — ikinci"};
        const ImVec2 at = ImGui::GetCursorScreenPos();
        device_combo("mic", Icon::Mic, chosen, items);
        marks.combo_box = ImRect(at, at + ImVec2(ImGui::GetContentRegionAvail().x, pt(42.0f)));
        // Open it with a click, then rest the pointer on the third row.
        const ImVec2 row2(marks.combo_box.Min.x + pt(60.0f),
                          marks.combo_box.Max.y + pt(6.0f) + 2 * pt(36.0f) + pt(17.0f));
        input.mouse = frame == 0   ? marks.combo_box.GetCenter()
                      : frame == 1 ? marks.combo_box.GetCenter()
                                   : row2;
        input.mouse_down = frame == 0;

        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pt(170.0f));
        caps_label("Placeholder");
        device_combo("preset", Icon::Levels, none, {});
        caps_label("Cable output");
        device_combo("out", Icon::Speaker, out, items);
    };
}

std::expected<RgbaImage, std::string> toolkit_picture(Renderer& renderer) {
    std::vector<RgbaImage> rows;
    int width = 0, height = 0;
    const int gap = 8;
    for (float scale : {1.0f, 1.5f}) {
        ToolkitMarks marks;
        auto widgets = renderer.shoot(widgets_tile_options(scale), widgets_tile(marks));
        if (!widgets)
            return std::unexpected(widgets.error());
        auto combo = renderer.shoot(combo_tile_options(scale), combo_tile(marks));
        if (!combo)
            return std::unexpected(combo.error());
        RgbaImage row = blank(widgets->width + gap + combo->width,
                              std::max(widgets->height, combo->height), IM_COL32(0, 0, 0, 255));
        paste(row, *widgets, 0, 0);
        paste(row, *combo, widgets->width + gap, 0);
        width = std::max(width, row.width);
        height += row.height + (rows.empty() ? 0 : gap);
        rows.push_back(std::move(row));
    }
    RgbaImage picture = blank(width, height, IM_COL32(0, 0, 0, 255));
    int y = 0;
    for (const RgbaImage& row : rows) {
        paste(picture, row, 0, y);
        y += row.height + gap;
    }
    return picture;
}

}  // namespace nalvoro::screenshots
