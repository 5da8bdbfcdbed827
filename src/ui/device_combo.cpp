#include "ui/device_combo.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui_language.h"
#include "ui/interact.h"

namespace nalvoro::ui {

namespace {

constexpr UiText kPlaceholder{"Cihaz seçin", "Choose a device"};

constexpr float kBoxHeight = 42.0f;
constexpr float kRowHeight = 34.0f;
constexpr float kRowGap = 2.0f;
constexpr float kPopupMargin = 6.0f;  // popup frame to list, each side

// ImGui 1.86 draws no window shadows: the popup's frame (shadow, fill, outline) is painted here,
// in the popup's own draw list with the clipping widened to the screen.
void paint_popup_frame(ImDrawList* list, ImRect frame) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    list->PushClipRect(viewport->Pos, viewport->Pos + viewport->Size, false);
    // The blurred shadow as stacked translucent rounded rectangles, offset downwards, that grow
    // from the blur's inner to its outer edge; their sum fades from the shadow's alpha to nothing.
    const float radius = pt(kPopupRounding);
    const float blur = pt(kPopupShadowBlur);
    const ImRect shadow(frame.Min + ImVec2(0.0f, pt(kPopupShadowOffsetY)),
                        frame.Max + ImVec2(0.0f, pt(kPopupShadowOffsetY)));
    constexpr int kLayers = 12;
    const float alpha = ((kPopupShadow >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
    // Each layer's alpha so that the kLayers overlapping ones reach `alpha` at the centre.
    const float layer = 1.0f - std::pow(1.0f - alpha, 1.0f / kLayers);
    for (int i = 0; i < kLayers; ++i) {
        const float grow = blur / 2.0f * (1.0f - 2.0f * (i + 0.5f) / kLayers);
        ImRect r = shadow;
        r.Expand(grow);
        if (r.GetWidth() <= 0.0f || r.GetHeight() <= 0.0f)
            continue;
        list->AddRectFilled(r.Min, r.Max,
                            faded(IM_COL32(0, 0, 0, static_cast<int>(layer * 255.0f + 0.5f))),
                            std::max(0.0f, radius + grow));
    }
    paint_framed_rect(list, frame, faded(kSurface), faded(kOutline), radius);
    list->PopClipRect();
}

void close_popup(ImGuiID popup_id) {
    ImGuiContext& g = *GImGui;
    for (int level = 0; level < g.OpenPopupStack.Size; ++level)
        if (g.OpenPopupStack[level].PopupId == popup_id) {
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
}

bool escape_pressed() {
    const int index = ImGui::GetIO().KeyMap[ImGuiKey_Escape];
    return index >= 0 && ImGui::IsKeyPressed(index, true);
}

// The list's rows: returns the row clicked, if any.
std::optional<std::size_t> list_rows(std::string& selection, std::span<const std::string> items,
                                     bool& changed) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < items.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const ImGuiID id = window->GetID("row");
        ImGui::PopID();
        const float width = ImGui::GetContentRegionAvail().x;
        const Response row = interact(id, ImVec2(width, pt(kRowHeight)), Sense::click);
        const bool selected = items[i] == selection;
        const ImRect& rect = row.rect;
        const float cy = (rect.Min.y + rect.Max.y) / 2.0f;
        if (row.hovered || selected)
            window->DrawList->AddRectFilled(
                rect.Min, rect.Max, faded(row.hovered ? kSurfaceHover : kSelectedRow), pt(8.0f));
        const std::string text =
            ellipsize(items[i], Face::regular, 13.0f, rect.GetWidth() - pt(44.0f));
        const float h = text_size(text, Face::regular, 13.0f).y;
        draw_text(window->DrawList, ImVec2(rect.Min.x + pt(10.0f), cy - h / 2.0f), text,
                  Face::regular, 13.0f, kText);
        if (selected)
            paint_icon(
                window->DrawList, Icon::Check,
                ImRect(rect.Max.x - pt(23.0f), cy - pt(7.0f), rect.Max.x - pt(9.0f), cy + pt(7.0f)),
                kViolet);
        if (row.focus_ring) {
            // Inside the row: the list's scroll area clips whatever lies beyond it.
            const float inset = pt(kFocusRingGap + kFocusRingLine);
            const ImRect inside(rect.Min + ImVec2(inset, inset), rect.Max - ImVec2(inset, inset));
            paint_focus_ring(window->DrawList, inside, pt(8.0f) - inset);
        }
        if (row.hovered)
            pointing_hand();
        if (row.clicked) {
            clicked = i;
            if (!selected) {
                selection = items[i];
                changed = true;
            }
        }
    }
    return clicked;
}

// Before the list's first frame: a chosen row further down than the list shows is scrolled to
// the list's middle, so the list opens with the current choice (and its check mark) in view.
void scroll_chosen_row_into_view(const std::string& selection, std::span<const std::string> items,
                                 float list_height) {
    const auto chosen = std::find(items.begin(), items.end(), selection);
    if (chosen == items.end())
        return;
    const float rows = static_cast<float>(items.size());
    const float content = rows * pt(kRowHeight) + (rows - 1.0f) * pt(kRowGap);
    const float row_top =
        static_cast<float>(chosen - items.begin()) * (pt(kRowHeight) + pt(kRowGap));
    const float scroll = std::clamp(row_top - (list_height - pt(kRowHeight)) / 2.0f, 0.0f,
                                    std::max(0.0f, content - list_height));
    // The content's height is given too: the list's scroll limit would otherwise come from its
    // last frame, which a list opened for the first time does not have.
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, content));
    ImGui::SetNextWindowScroll(ImVec2(-1.0f, scroll));
}

}  // namespace

ImGuiID device_combo_popup_id(const char* id_source) {
    return ImGui::GetCurrentWindow()->GetID(id_source);
}

bool device_combo(const char* id_source, Icon icon, std::string& selection,
                  std::span<const std::string> items) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID popup_id = window->GetID(id_source);
    const ImGuiID box_id = ImHashStr("box", 0, popup_id);
    const bool was_open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);

    // The box. ImGui blocks hovering the panel while a popup has the focus; the box reads the
    // pointer itself so that a click on it closes its own list or opens it over another one,
    // and claims the hover so ImGui does not also treat the press as a click outside the popup.
    const ImVec2 pos = window->DC.CursorPos;
    const ImVec2 size(ImGui::GetContentRegionAvail().x, pt(kBoxHeight));
    Response box;
    box.id = box_id;
    box.rect = ImRect(pos, pos + size);
    ImGui::ItemSize(size);
    const bool visible = ImGui::ItemAdd(box.rect, box_id);
    const bool disabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    if (visible && !disabled) {
        box.hovered = g.HoveredWindow == window && g.ActiveId == 0 &&
                      ImGui::IsMouseHoveringRect(box.rect.Min, box.rect.Max);
        if (box.hovered)
            ImGui::SetHoveredID(box_id);
        // A click is a press and a release on the box without a drag, as for ImGui's buttons.
        const ImGuiIO& io = g.IO;
        const bool clicked =
            ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
            box.rect.Contains(io.MouseClickedPos[0]) &&
            io.MouseDragMaxDistanceSqr[0] <= io.MouseDragThreshold * io.MouseDragThreshold;
        if (box.hovered && clicked) {
            box.clicked = true;
            ImGui::SetFocusID(box_id, window);
            g.NavDisableHighlight = true;
        } else if (g.NavId == box_id && g.NavWindow == window && activation_key_pressed()) {
            box.clicked = true;
        }
        box.focus_ring = enter_tab_order(box_id, box.rect);
    }
    const ImRect& rect = box.rect;
    const float cy = (rect.Min.y + rect.Max.y) / 2.0f;
    ImDrawList* list = window->DrawList;
    paint_framed_rect(list, rect, faded(box.hovered || was_open ? kSurfaceHover : kSurface),
                      faded(was_open ? kViolet : kOutline), pt(10.0f));
    paint_icon(list, icon,
               ImRect(rect.Min.x + pt(12.0f), cy - pt(8.0f), rect.Min.x + pt(28.0f), cy + pt(8.0f)),
               was_open ? kViolet : kMuted);
    paint_icon(list, Icon::ChevronDown,
               ImRect(rect.Max.x - pt(24.0f), cy - pt(6.0f), rect.Max.x - pt(12.0f), cy + pt(6.0f)),
               kMuted);
    if (box.focus_ring)
        paint_focus_ring(list, rect, pt(10.0f));
    const std::string_view shown = selection.empty() ? kPlaceholder.pick() : selection;
    const std::string text =
        ellipsize(shown, Face::regular, 13.5f, (rect.Max.x - pt(34.0f)) - (rect.Min.x + pt(38.0f)));
    const float text_h = text_size(text, Face::regular, 13.5f).y;
    draw_text(list, ImVec2(rect.Min.x + pt(38.0f), cy - text_h / 2.0f), text, Face::regular, 13.5f,
              selection.empty() ? kMuted : kText);
    // A name cut short shows whole on hover while its list is closed.
    if (box.hovered && !was_open && text != shown)
        hover_hint(shown, rect);

    if (box.clicked) {
        if (was_open)
            close_popup(popup_id);
        else
            ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
    }
    if (box.hovered)
        pointing_hand();

    bool changed = false;
    if (!ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None))
        return changed;

    // Placement: below the box, or above it when the screen lacks the room for the list.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const bool above = rect.Max.y + pt(kComboRoomBelow) > viewport->Pos.y + viewport->Size.y;
    const float rows = static_cast<float>(items.size());
    const float list_h = items.empty() ? 0.0f
                                       : std::min(pt(kComboListHeight),
                                                  rows * pt(kRowHeight) + (rows - 1) * pt(kRowGap));
    const float margin = pt(kPopupMargin);
    const ImVec2 popup_size(size.x, list_h + 2.0f * margin);
    // The corner is computed here rather than with a pivot: ImGui applies a pivot only once the
    // popup is past its first (normally hidden) frame, and this list shows in its first frame.
    ImGui::SetNextWindowPos(
        above ? ImVec2(rect.Min.x, rect.Min.y - popup_size.y) : ImVec2(rect.Min.x, rect.Max.y),
        ImGuiCond_Always);
    ImGui::SetNextWindowSize(popup_size, ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(8.0f), pt(kRowGap)));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, pt(6.0f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(0, 0, 0, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    std::optional<std::size_t> clicked_row;
    if (ImGui::BeginPopupEx(popup_id, flags)) {
        ImGuiWindow* popup = ImGui::GetCurrentWindow();
        // ImGui hides a popup in the frame it appears (to measure it); its size is fixed here, so
        // the list is shown at once, in the frame of the click.
        popup->Hidden = false;
        popup->HiddenFramesCannotSkipItems = 0;
        paint_popup_frame(popup->DrawList, popup->Rect());
        if (!was_open)
            scroll_chosen_row_into_view(selection, items, list_h);
        if (ImGui::BeginChild("list", ImVec2(0.0f, list_h), false,
                              ImGuiWindowFlags_NoSavedSettings))
            clicked_row = list_rows(selection, items, changed);
        ImGui::EndChild();
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);

    // A click (press and release without a drag) anywhere but the box closes the list, on a row
    // or on the list's scroll bar too; ImGui itself already closes it on a press outside.
    const ImGuiIO& io = ImGui::GetIO();
    const bool clicked_elsewhere =
        io.MouseReleased[0] && !rect.Contains(io.MouseClickedPos[0]) &&
        io.MouseDragMaxDistanceSqr[0] <= io.MouseDragThreshold * io.MouseDragThreshold;
    if (clicked_row || escape_pressed()) {
        // Chosen or dismissed from the list: the focus goes back to its box, so Tab goes on
        // from there.
        close_popup(popup_id);
        ImGui::SetFocusID(box_id, window);
    } else if (clicked_elsewhere) {
        close_popup(popup_id);
    }
    return changed;
}

}  // namespace nalvoro::ui
