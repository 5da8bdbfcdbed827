#include "ui/interact.h"

#include <algorithm>
#include <vector>

namespace nalvoro::ui {

namespace {

// One widget of a frame's Tab order.
struct TabStop {
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;  // ImGui keeps its windows for the life of the context
    ImRect rect;
};

// The Tab order of one ImGui context: the widgets of the frame being drawn and of the one before,
// and whether the focus came from the keyboard. Lives beside the context through its hooks; the
// shutdown hook frees it.
struct TabOrder {
    int frame = -1;
    std::vector<TabStop> current;
    std::vector<TabStop> previous;
    bool keyboard_focus = false;
};

void free_tab_order(ImGuiContext*, ImGuiContextHook* hook) {
    delete static_cast<TabOrder*>(hook->UserData);
    hook->UserData = nullptr;
}

// A window that gains the focus (the panel when it appears, a list when it opens) makes ImGui
// focus its first widget, unseen: Space would then press a button nobody chose. Without ImGui's
// keyboard navigation the focus comes from a click or Tab only, so that choice is dropped.
void drop_implicit_focus(ImGuiContext* context, ImGuiContextHook*) {
    ImGuiContext& g = *context;
    if ((g.IO.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) == 0)
        g.NavInitResultId = 0;
}

TabOrder& tab_order() {
    ImGuiContext& g = *GImGui;
    for (ImGuiContextHook& hook : g.Hooks)
        if (hook.Type == ImGuiContextHookType_Shutdown && hook.Callback == free_tab_order &&
            hook.UserData != nullptr)
            return *static_cast<TabOrder*>(hook.UserData);
    auto* order = new TabOrder;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = free_tab_order;
    hook.UserData = order;
    ImGui::AddContextHook(&g, &hook);
    ImGuiContextHook frame_hook;
    frame_hook.Type = ImGuiContextHookType_NewFramePre;
    frame_hook.Callback = drop_implicit_focus;
    ImGui::AddContextHook(&g, &frame_hook);
    return *order;
}

// `stops` in reading order: lines from top to bottom (a widget whose vertical centre lies within
// the first widget of a line belongs to that line), left to right within a line.
std::vector<TabStop> reading_order(std::vector<TabStop> stops) {
    std::stable_sort(stops.begin(), stops.end(), [](const TabStop& a, const TabStop& b) {
        return a.rect.Min.y < b.rect.Min.y;
    });
    auto line = stops.begin();
    while (line != stops.end()) {
        const ImRect& first = line->rect;
        auto end = std::find_if(line, stops.end(), [&](const TabStop& s) {
            const float centre = (s.rect.Min.y + s.rect.Max.y) / 2.0f;
            return centre < first.Min.y || centre > first.Max.y;
        });
        std::stable_sort(line, end, [](const TabStop& a, const TabStop& b) {
            return a.rect.Min.x < b.rect.Min.x;
        });
        line = end;
    }
    return stops;
}

bool key_pressed(ImGuiKey key, bool repeat) {
    const int index = ImGui::GetIO().KeyMap[key];
    return index >= 0 && ImGui::IsKeyPressed(index, repeat);
}

// Once per frame, before the first widget: the last frame's order becomes the one Tab walks.
void start_frame(TabOrder& order) {
    ImGuiContext& g = *GImGui;
    order.frame = g.FrameCount;
    order.previous = std::move(order.current);
    order.current.clear();
    for (const bool clicked : g.IO.MouseClicked)
        if (clicked)
            order.keyboard_focus = false;

    if (!key_pressed(ImGuiKey_Tab, true) || g.IO.KeyCtrl || g.IO.KeyAlt || g.ActiveId != 0)
        return;
    // An open popup keeps the focus among its own widgets.
    ImGuiWindow* popup = g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    std::vector<TabStop> stops;
    for (const TabStop& stop : order.previous)
        if (g.OpenPopupStack.empty() || (popup != nullptr && stop.window->RootWindow == popup))
            stops.push_back(stop);
    if (stops.empty())
        return;
    stops = reading_order(std::move(stops));
    const auto at = std::find_if(stops.begin(), stops.end(), [&](const TabStop& s) {
        return s.id == g.NavId && s.window == g.NavWindow;
    });
    const std::size_t n = stops.size();
    std::size_t next;
    if (at == stops.end())
        next = g.IO.KeyShift ? n - 1 : 0;
    else
        next = (static_cast<std::size_t>(at - stops.begin()) + (g.IO.KeyShift ? n - 1 : 1)) % n;
    ImGui::SetFocusID(stops[next].id, stops[next].window);
    order.keyboard_focus = true;
}

}  // namespace

bool enter_tab_order(ImGuiID id, const ImRect& rect) {
    ImGuiContext& g = *GImGui;
    TabOrder& order = tab_order();
    if (order.frame != g.FrameCount)
        start_frame(order);
    ImGuiWindow* window = g.CurrentWindow;
    order.current.push_back({id, window, rect});
    return order.keyboard_focus && g.NavId == id && g.NavWindow == window;
}

void paint_focus_ring(ImDrawList* list, const ImRect& rect, float rounding) {
    const float gap = pt(kFocusRingGap);
    const float line = pt(kFocusRingLine);
    const float half = line / 2.0f;
    const ImVec2 out(gap + half, gap + half);
    list->AddRect(rect.Min - out, rect.Max + out, kViolet,
                  rounding > 0.0f ? rounding + gap + half : 0.0f, 0, line);
}

Response interact(ImGuiID id, ImVec2 size, Sense sense) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    Response r;
    r.id = id;
    r.rect = ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(r.rect, sense == Sense::click ? id : 0))
        return r;
    if (sense == Sense::hover) {
        r.hovered = ImGui::ItemHoverable(r.rect, 0);
        return r;
    }
    bool held = false;
    bool pressed = ImGui::ButtonBehavior(r.rect, id, &r.hovered, &held);
    // Keys are read below for every focused widget; ImGui's own navigation activation (with
    // keyboard navigation on) would flip a switch a second time on the key's release.
    if (pressed && g.NavActivateId == id)
        pressed = false;
    const bool disabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    if (!disabled)
        r.focus_ring = enter_tab_order(id, r.rect);
    const bool focused = g.NavId == id && g.NavWindow == window;
    if (focused && !pressed && !disabled && activation_key_pressed())
        pressed = true;
    // A click elsewhere takes the keyboard focus away, so Space no longer reaches this widget.
    if (focused && g.IO.MouseClicked[0] && !r.hovered) {
        g.NavId = 0;
        window->NavLastIds[window->DC.NavLayerCurrent] = 0;
        r.focus_ring = false;
    }
    r.clicked = pressed;
    return r;
}

bool activation_key_pressed() {
    return key_pressed(ImGuiKey_Space, false) || key_pressed(ImGuiKey_Enter, false) ||
           key_pressed(ImGuiKey_KeyPadEnter, false);
}

void pointing_hand() {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

}  // namespace nalvoro::ui
