#include "ui/cable_output_card.h"

#include <algorithm>
#include <optional>
#include <string>

#include "ui/device_combo.h"
#include "ui/device_refresh.h"
#include "ui/draw_kit.h"
#include "ui/interact.h"
#include "ui/layout.h"
#include "ui/panel_texts.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace nalvoro::ui {
namespace {

constexpr float kPillHeight = 34.0f;
constexpr float kSmallSize = 11.5f;

void output_combo(const PanelFrame& frame) {
    const bool changed =
        device_combo("out", Icon::Speaker, frame.state.output_name, frame.state.cable_names);
    frame.placed("output_combo");
    if (changed) {
        set_output_name(frame.control(), frame.state.output_name);
    }
}

// The donation text: a label that opens the page when clicked, or with Space or Enter once Tab
// has reached it.
void donate_link(const PanelFrame& frame) {
    const std::string_view text = texts::kDonate.pick();
    const ImVec2 size = text_size(text, Face::regular, kSmallSize);
    const Response link = interact(ImGui::GetCurrentWindow()->GetID("donate"), size, Sense::click);
    frame.placed("donate");
    if (link.clicked) {
        frame.host.open_donate_page();
    }
    if (link.hovered) {
        pointing_hand();
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    draw_text(list, link.rect.Min, text, Face::regular, kSmallSize, kLinkColour);
    if (link.focus_ring) {
        // The text's box has no margin of its own: the ring keeps a little room around it.
        const ImVec2 room(pt(3.0f), pt(1.0f));
        paint_focus_ring(list, ImRect(link.rect.Min - room, link.rect.Max + room), pt(4.0f));
    }
}

// The credit line with the donation link at the right edge.
void cable_info_row(const PanelFrame& frame) {
    const std::string_view credit = texts::kCableCredit.pick();
    const ImVec2 credit_size = text_size(credit, Face::regular, kSmallSize);
    const ImVec2 link_size = text_size(texts::kDonate.pick(), Face::regular, kSmallSize);
    Row row(std::max(credit_size.y, link_size.y));
    row.place(row.left(), credit_size.y);
    label(credit, Face::regular, kSmallSize, kMuted);
    row.place(row.right() - link_size.x, link_size.y);
    donate_link(frame);
    row.end();
}

void quit_button(const PanelFrame& frame) {
    const Response quit = pill_button(PillKind::Danger, static_cast<std::uint8_t>(Icon::Power),
                                      texts::kQuit.pick(), true);
    frame.placed("quit");
    if (quit.hovered) {
        hover_hint(texts::kQuitHint.pick(), quit.rect);
    }
    if (quit.clicked) {
        frame.control().quit_requested.store(true, std::memory_order_relaxed);
    }
}

// Refresh at the left, Quit at the right edge.
void device_actions_row(const PanelFrame& frame) {
    const std::string_view quit = texts::kQuit.pick();
    Row row(pt(kPillHeight));
    row.place(row.left(), pt(kPillHeight));
    const bool refresh = pill_button(PillKind::Neutral, static_cast<std::uint8_t>(Icon::Refresh),
                                     texts::kRefreshDevices.pick(), true)
                             .clicked;
    frame.placed("refresh");
    if (refresh) {
        refresh_devices(frame);
    }
    row.place(row.right() - pill_width(static_cast<std::uint8_t>(Icon::Power), quit),
              pt(kPillHeight));
    quit_button(frame);
    row.end();
}

}  // namespace

void refresh_devices(const PanelFrame& frame) {
    PanelState& state = frame.state;
    state.input_names = frame.host.list_input_names();
    state.cable_names = frame.host.list_cable_outputs();
    if (Fonts* fonts = current_fonts()) {
        // New names may bring characters the font atlas does not hold yet.
        fonts->require_texts(state.input_names);
        fonts->require_texts(state.cable_names);
    }
    if (std::optional<std::string> output =
            output_after_refresh(state.output_name, state.cable_names)) {
        state.output_name = *output;
        set_output_name(frame.control(), std::move(*output));
    }
}

void cable_output_card(const PanelFrame& frame) {
    caps_label(texts::kCableOutput.pick());
    output_combo(frame);
    if (frame.state.cable_names.empty()) {
        label(texts::kNoVirtualCable.pick(), Face::regular, 12.0f, kNoCableMessage,
              ImGui::GetContentRegionAvail().x);
    }
    add_space(2.0f);
    cable_info_row(frame);
    add_space(4.0f);
    device_actions_row(frame);
}

}  // namespace nalvoro::ui
