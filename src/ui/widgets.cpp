#include "ui/widgets.h"

#include <algorithm>

#include "ui/interact.h"

namespace nalvoro::ui {

namespace {

// The switch's progress in the window's storage, under a key of its own beside the widget id.
ImGuiID glide_key(ImGuiID id) {
    return ImHashStr("glide", 0, id);
}

// `colour` with its alpha scaled by `factor` (a premultiplied colour at that opacity).
ImU32 at_opacity(ImU32 colour, float factor) {
    const int a =
        std::clamp(static_cast<int>(((colour >> IM_COL32_A_SHIFT) & 0xFF) * factor + 0.5f), 0, 255);
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT);
}

constexpr float kPillHeight = 34.0f;
constexpr float kPillPadding = 14.0f;  // label inset from the left edge, and the same on the right
constexpr float kPillIcon = 20.0f;     // extra width and label shift with an icon

}  // namespace

Response toggle_switch(const char* id_text, bool& value) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(id_text);
    Response r = interact(id, ImVec2(pt(44.0f), pt(24.0f)), Sense::click);
    if (r.clicked) {
        value = !value;
        r.changed = true;
        ImGui::MarkItemEdited(id);
    }

    // Linear glide toward the value; a switch seen for the first time starts at its end.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    float* t = storage->GetFloatRef(glide_key(id), -1.0f);
    const float target = value ? 1.0f : 0.0f;
    if (*t < 0.0f) {
        *t = target;
    } else if (*t != target) {
        const float step = ImGui::GetIO().DeltaTime / kSwitchGlide;
        *t = target > *t ? std::min(target, *t + step) : std::max(target, *t - step);
    }
    if (*t > 0.0f && *t < 1.0f)
        if (const Fonts* fonts = current_fonts())
            fonts->request_repaint();

    const ImRect& rect = r.rect;
    const float radius = rect.GetHeight() / 2.0f;
    ImDrawList* list = window->DrawList;
    const float rounding = whole_radius(radius / pt(1.0f)) * pt(1.0f);
    list->AddRectFilled(rect.Min, rect.Max, faded(r.hovered ? kSurfaceHover : kSurface), rounding);
    if (*t > 0.0f)
        paint_rounded_fill(list, rect, radius, *t);
    const float x = (rect.Max.x - radius) * *t + (1.0f - *t) * (rect.Min.x + radius);
    const float y = (rect.Min.y + rect.Max.y) / 2.0f;
    const float knob = radius - pt(3.0f);
    list->AddCircleFilled(ImVec2(x, y + pt(1.0f)), knob, faded(kKnobShadow), 0);
    list->AddCircleFilled(ImVec2(x, y), knob, faded(kWhite), 0);
    if (r.focus_ring)
        paint_focus_ring(list, rect, rounding);
    if (r.hovered)
        pointing_hand();
    return r;
}

float switch_progress(const char* id_text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    return ImGui::GetStateStorage()->GetFloat(glide_key(window->GetID(id_text)), -1.0f);
}

// ImGui's convention for labels: from "##" on the text is not shown, and "###" makes the id from
// what follows it alone, so a label whose text changes every frame keeps its id.
std::string_view shown_label(std::string_view label) {
    return std::string_view(
        label.data(),
        static_cast<std::size_t>(
            ImGui::FindRenderedTextEnd(label.data(), label.data() + label.size()) - label.data()));
}

float pill_width(std::uint8_t icon, std::string_view full_label) {
    const std::string_view label = shown_label(full_label);
    return text_size(label, Face::semibold, 13.0f).x + pt(2.0f * kPillPadding) +
           (icon != kNoIcon ? pt(kPillIcon) : 0.0f);
}

Response pill_button(PillKind kind, std::uint8_t icon, std::string_view full_label, bool enabled,
                     float min_width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const std::string_view label = shown_label(full_label);
    const ImVec2 label_size = text_size(label, Face::semibold, 13.0f);
    // The id of the label, kind and icon: "Stop" for the recording and for the playback differ.
    ImGuiID id = window->GetID(full_label.data(), full_label.data() + full_label.size());
    const std::uint8_t salt[2] = {static_cast<std::uint8_t>(kind), icon};
    id = ImHashData(salt, sizeof salt, id);
    Response r = interact(id, ImVec2(std::max(pill_width(icon, label), min_width), pt(kPillHeight)),
                          enabled ? Sense::click : Sense::hover);

    const float factor = enabled ? 1.0f : 0.4f;
    const bool hot = r.hovered && enabled;
    ImDrawList* list = window->DrawList;
    const ImRect& rect = r.rect;
    ImU32 foreground = kText;
    switch (kind) {
        case PillKind::Accent:
            paint_rounded_fill(list, rect, pt(9.0f), hot ? 1.0f : 0.9f * factor);
            foreground = kWhite;
            break;
        case PillKind::Neutral:
            list->AddRectFilled(rect.Min, rect.Max, faded(hot ? kSurfaceHover : kSurface),
                                pt(9.0f));
            foreground = kText;
            break;
        case PillKind::Danger:
            list->AddRectFilled(rect.Min, rect.Max, faded(at_opacity(kDanger, hot ? 0.22f : 0.14f)),
                                pt(9.0f));
            foreground = kDanger;
            break;
    }
    foreground = at_opacity(foreground, factor);

    const float cy = (rect.Min.y + rect.Max.y) / 2.0f;
    float text_x = rect.Min.x + pt(kPillPadding);
    if (icon != kNoIcon) {
        const float half = pt(7.0f);
        paint_icon(list, static_cast<Icon>(icon),
                   ImRect(text_x, cy - half, text_x + 2.0f * half, cy + half), foreground);
        text_x += pt(kPillIcon);
    }
    draw_text(list, ImVec2(text_x, cy - label_size.y / 2.0f), label, Face::semibold, 13.0f,
              foreground);
    if (r.focus_ring)
        paint_focus_ring(list, rect, pt(9.0f));
    if (hot)
        pointing_hand();
    return r;
}

}  // namespace nalvoro::ui
