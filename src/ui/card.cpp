#include "ui/card.h"

#include <imgui_internal.h>

#include <string>

#include "platform/version.h"
#include "ui/draw_kit.h"
#include "ui/layout.h"
#include "ui/style.h"

namespace nalvoro::ui {

void draw_card(const std::function<void()>& body) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float margin = pt(kCardMargin);
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const float right = top_left.x + ImGui::GetContentRegionAvail().x;

    // The body is drawn first on the upper channel; the frame, whose height is known only then,
    // goes on the lower one.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + margin, top_left.y + margin));
    {
        NarrowRight inner(margin);
        ImGui::BeginGroup();
        body();
        ImGui::EndGroup();
    }
    const float bottom = ImGui::GetItemRectMax().y + margin;
    list->ChannelsSetCurrent(0);
    const ImVec2 bottom_right(right, bottom);
    paint_framed_rect(list, ImRect(top_left, bottom_right), kCardFill, kCardOutline,
                      pt(kCardRounding));
    list->ChannelsMerge();

    // The card as one item of the outer layout.
    ImGui::SetCursorScreenPos(top_left);
    ImGui::Dummy(ImVec2(right - top_left.x, bottom - top_left.y));
}

void section_title(std::string_view title, std::string_view subtitle) {
    ItemSpacing spacing(ImGui::GetStyle().ItemSpacing.x / pt(1.0f), 2.0f);
    if (subtitle.empty()) {
        add_space(8.0f);
    }
    label(semibold_text(title, 13.5f));
    if (!subtitle.empty()) {
        label(subtitle, Face::regular, 11.5f, kMuted);
    }
}

float section_title_height(std::string_view title, std::string_view subtitle) {
    const float title_height = text_size(title, Face::semibold, 13.5f).y;
    if (subtitle.empty()) {
        return pt(8.0f) + title_height;
    }
    return title_height + pt(2.0f) + text_size(subtitle, Face::regular, 11.5f).y;
}

void row_title(const Row& row, std::string_view title, std::string_view subtitle) {
    const float space_above = subtitle.empty() ? pt(8.0f) : 0.0f;
    const float text_height = section_title_height(title, subtitle) - space_above;
    row.place(row.left(), text_height);
    ImGui::SetCursorScreenPos(ImGui::GetCursorScreenPos() - ImVec2(0.0f, space_above));
    ImGui::BeginGroup();
    section_title(title, subtitle);
    ImGui::EndGroup();
}

std::string version_text() {
    return std::string(kProductName) + " " + kVersion;
}

void version_label() {
    label(version_text(), Face::regular, 11.5f, kMuted);
}

}  // namespace nalvoro::ui
