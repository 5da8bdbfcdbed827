#include "ui/device_combo.h"

#include <gtest/gtest.h>

#include <vector>

#include "headless_ui.h"
#include "platform/ui_language.h"

namespace nalvoro::ui {
namespace {

using testing::HeadlessUi;

// One or two combos stacked in the panel, `top` points down from the window's top.
struct ComboScene {
    std::vector<std::string> items{"USB Mic", "Headset", "Webcam"};
    std::string selection = "Headset";
    std::string other_selection;
    float top = 20.0f;
    bool second = false;
    std::vector<bool> results;
    ImRect box, other_box;
    ImGuiID popup = 0, other_popup = 0;

    void operator()() {
        ImGui::SetCursorPosY(top);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        results.push_back(device_combo("mic", Icon::Mic, selection, items));
        box = ImRect(at, ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y + 42));
        popup = device_combo_popup_id("mic");
        if (second) {
            ImGui::SetCursorPosY(top + 250.0f);  // clear of the first list
            const ImVec2 at2 = ImGui::GetCursorScreenPos();
            device_combo("out", Icon::Speaker, other_selection, items);
            other_box = ImRect(at2, ImVec2(at2.x + ImGui::GetContentRegionAvail().x, at2.y + 42));
            other_popup = device_combo_popup_id("out");
        }
    }
    int trues() const {
        int n = 0;
        for (bool r : results)
            n += r;
        return n;
    }
};

bool open(ImGuiID popup) {
    ImGuiContext& g = *GImGui;
    for (const ImGuiPopupData& p : g.OpenPopupStack)
        if (p.PopupId == popup)
            return true;
    return false;
}

ImGuiWindow* popup_window(ImGuiID popup) {
    ImGuiContext& g = *GImGui;
    for (const ImGuiPopupData& p : g.OpenPopupStack)
        if (p.PopupId == popup)
            return p.Window;
    return nullptr;
}

// The row i of the open list, in screen coordinates.
ImVec2 row_centre(const ComboScene& s, int i) {
    ImGuiWindow* list = popup_window(s.popup)->DC.ChildWindows[0];
    return ImVec2(list->Pos.x + 20, list->Pos.y - list->Scroll.y + i * 36.0f + 17.0f);
}

class DeviceCombo : public ::testing::Test {
  protected:
    HeadlessUi ui;
    ComboScene s;
    void SetUp() override {
        set_english_ui(true);
        ui.frame(std::ref(s));
    }
    void click(ImVec2 p) { ui.click(p, std::ref(s)); }
};

TEST_F(DeviceCombo, ClickOpensAndShowsTheListInTheSameFrame) {
    EXPECT_FLOAT_EQ(s.box.GetWidth(), 340.0f);
    ui.mouse_at(s.box.GetCenter());
    ui.button(true);
    ui.frame(std::ref(s));
    EXPECT_FALSE(open(s.popup));  // a click is a press and a release
    ui.button(false);
    ui.frame(std::ref(s));
    ASSERT_TRUE(open(s.popup));
    ImGuiWindow* popup = popup_window(s.popup);
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->Hidden);
    // Its frame and rows are in this frame's draw data.
    ImDrawData* drawn = ImGui::GetDrawData();
    bool frame_drawn = false, rows_drawn = false;
    for (int i = 0; i < drawn->CmdListsCount; ++i) {
        frame_drawn |= drawn->CmdLists[i] == popup->DrawList;
        rows_drawn |= drawn->CmdLists[i] == popup->DC.ChildWindows[0]->DrawList;
    }
    EXPECT_TRUE(frame_drawn);
    EXPECT_TRUE(rows_drawn);
    EXPECT_FLOAT_EQ(popup->Pos.y, s.box.Max.y);  // below the box
    EXPECT_FLOAT_EQ(popup->Size.x, s.box.GetWidth());
    ui.frame(std::ref(s));
    EXPECT_TRUE(open(s.popup));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);

    click(s.box.GetCenter());  // a second click closes
    EXPECT_FALSE(open(s.popup));
    EXPECT_EQ(s.trues(), 0);
}

TEST_F(DeviceCombo, EscapeAndAClickElsewhereClose) {
    click(s.box.GetCenter());
    ASSERT_TRUE(open(s.popup));
    ui.press(HeadlessUi::kEscape, std::ref(s));
    EXPECT_FALSE(open(s.popup));

    click(s.box.GetCenter());
    ASSERT_TRUE(open(s.popup));
    click(ImVec2(200, 480));  // empty panel
    EXPECT_FALSE(open(s.popup));
    EXPECT_EQ(s.selection, "Headset");
}

TEST_F(DeviceCombo, EnterOpensTheFocusedBox) {
    click(s.box.GetCenter());
    ui.press(HeadlessUi::kEscape, std::ref(s));
    ASSERT_FALSE(open(s.popup));
    ui.mouse_away();
    ui.press(HeadlessUi::kEnter, std::ref(s));
    EXPECT_TRUE(open(s.popup));
}

TEST_F(DeviceCombo, TabReachesTheBoxThenStaysAmongTheRowsOfItsOpenList) {
    s.second = true;
    ui.frame(std::ref(s));
    ui.press(HeadlessUi::kTab, std::ref(s));
    ui.press(HeadlessUi::kSpace, std::ref(s));  // the first box has the focus: it opens
    ASSERT_TRUE(open(s.popup));
    ASSERT_FALSE(open(s.other_popup));
    // Three rows, then round again: never the second box while the list is open.
    for (int i = 0; i < 4; ++i) {
        ui.press(HeadlessUi::kTab, std::ref(s));
        EXPECT_EQ(GImGui->NavWindow->RootWindow, popup_window(s.popup)) << i;
    }
    ui.press(HeadlessUi::kTab, std::ref(s));  // the second row
    ui.press(HeadlessUi::kEnter, std::ref(s));
    EXPECT_FALSE(open(s.popup));
    EXPECT_EQ(s.selection, "Headset");  // it was the choice already
    // The focus is back on the first box: the next Tab reaches the second one.
    ui.press(HeadlessUi::kTab, std::ref(s));
    ui.press(HeadlessUi::kEnter, std::ref(s));
    EXPECT_TRUE(open(s.other_popup));
    EXPECT_FALSE(open(s.popup));
}

TEST_F(DeviceCombo, SpaceReachesNoBoxBeforeAClickOrTab) {
    // A window that appears focuses nothing the user has not chosen.
    for (int i = 0; i < 3; ++i)
        ui.frame(std::ref(s));
    ui.press(HeadlessUi::kSpace, std::ref(s));
    EXPECT_FALSE(open(s.popup));
}

TEST_F(DeviceCombo, RowClickAppliesADifferentRowOnly) {
    click(s.box.GetCenter());
    click(row_centre(s, 1));  // the selected row
    EXPECT_FALSE(open(s.popup));
    EXPECT_EQ(s.trues(), 0);
    EXPECT_EQ(s.selection, "Headset");

    click(s.box.GetCenter());
    click(row_centre(s, 2));
    EXPECT_FALSE(open(s.popup));
    EXPECT_EQ(s.selection, "Webcam");
    EXPECT_EQ(s.trues(), 1);
    EXPECT_TRUE(s.results.back());  // the release frame of the row click
}

TEST_F(DeviceCombo, ListScrollsPastThreeItems) {
    click(s.box.GetCenter());
    ImGuiWindow* list = popup_window(s.popup)->DC.ChildWindows[0];
    EXPECT_FLOAT_EQ(list->Size.y, 106.0f);  // three rows and two gaps
    EXPECT_FLOAT_EQ(list->ScrollMax.y, 0.0f);
    click(ImVec2(200, 480));

    s.items = {"A", "B", "C", "D", "E"};
    click(s.box.GetCenter());
    ui.frame(std::ref(s));
    list = popup_window(s.popup)->DC.ChildWindows[0];
    EXPECT_FLOAT_EQ(list->Size.y, 108.0f);
    EXPECT_GT(list->ScrollMax.y, 0.0f);
    // The wheel scrolls it, and the position is kept while the list is open.
    ui.mouse_at(row_centre(s, 0));
    ImGui::GetIO().MouseWheel = -1.0f;
    ui.frame(std::ref(s));
    ImGui::GetIO().MouseWheel = 0.0f;
    ui.frame(std::ref(s));
    const float scrolled = list->Scroll.y;
    EXPECT_GT(scrolled, 0.0f);
    ui.frame(std::ref(s));
    EXPECT_FLOAT_EQ(list->Scroll.y, scrolled);
    click(row_centre(s, 4));
    EXPECT_EQ(s.selection, "E");
}

// A list opens with its chosen row in view, in its first frame, the first time too; a choice
// among the first rows leaves it at the top.
TEST(DeviceComboList, OpensWithItsChosenRowInView) {
    struct Case {
        int chosen;
        bool scrolled;
    };
    for (const Case c : {Case{7, true}, Case{4, true}, Case{9, true}, Case{1, false}}) {
        SCOPED_TRACE("row " + std::to_string(c.chosen));
        set_english_ui(true);
        HeadlessUi fresh;  // a list never opened before
        ComboScene scene;
        scene.items = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
        scene.selection = scene.items[static_cast<std::size_t>(c.chosen)];
        fresh.frame(std::ref(scene));
        fresh.click(scene.box.GetCenter(), std::ref(scene));
        ASSERT_TRUE(open(scene.popup));
        ImGuiWindow* list = popup_window(scene.popup)->DC.ChildWindows[0];
        const float top = list->Pos.y - list->Scroll.y + c.chosen * 36.0f;
        EXPECT_GE(top, list->Pos.y);
        EXPECT_LE(top + 34.0f, list->Pos.y + list->Size.y);
        EXPECT_EQ(list->Scroll.y > 0.0f, c.scrolled);
        // And it stays there: the scroll is set once, when the list opens.
        fresh.frame(std::ref(scene));
        EXPECT_FLOAT_EQ(list->Pos.y - list->Scroll.y + c.chosen * 36.0f, top);
    }
}

TEST_F(DeviceCombo, OpensAboveWhenTheRoomBelowIsShort) {
    struct Case {
        float spare;  // display bottom - box bottom
        bool above;
    };
    for (const Case c : {Case{123.0f, true}, Case{124.0f, false}}) {
        ui.press(HeadlessUi::kEscape, std::ref(s));
        s.top = 518.0f - c.spare - 42.0f;
        ui.frame(std::ref(s));
        click(s.box.GetCenter());
        ImGuiWindow* popup = popup_window(s.popup);
        ASSERT_NE(popup, nullptr) << c.spare;
        if (c.above)
            EXPECT_FLOAT_EQ(popup->Pos.y + popup->Size.y, s.box.Min.y) << c.spare;
        else
            EXPECT_FLOAT_EQ(popup->Pos.y, s.box.Max.y) << c.spare;
    }
}

TEST_F(DeviceCombo, SecondComboOpeningClosesTheFirst) {
    s.second = true;
    ui.frame(std::ref(s));
    click(s.box.GetCenter());
    ASSERT_TRUE(open(s.popup));
    click(s.other_box.GetCenter());
    EXPECT_FALSE(open(s.popup));
    EXPECT_TRUE(open(s.other_popup));
}

// Glyph quads drawn inside `area`: their right-most edge and their colours.
struct Glyphs {
    float right = -FLT_MAX;
    std::vector<ImU32> colours;
};
// Text vertices sample a glyph of the atlas (anti-aliased lines sample it too, elsewhere).
bool glyph_uv(ImVec2 uv) {
    for (ImFont* f : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& glyph : f->Glyphs)
            if (glyph.Visible && uv.x >= glyph.U0 && uv.x <= glyph.U1 && uv.y >= glyph.V0 &&
                uv.y <= glyph.V1)
                return true;
    return false;
}

Glyphs glyphs_in(ImDrawList* list, ImRect area) {
    Glyphs g;
    for (const ImDrawVert& v : list->VtxBuffer)
        if (area.Contains(v.pos) && glyph_uv(v.uv)) {
            g.right = std::max(g.right, v.pos.x);
            g.colours.push_back(v.col);
        }
    return g;
}

TEST_F(DeviceCombo, LongNamesEndInAnEllipsisInBoxAndRows) {
    const std::string long_name(60, 'W');
    s.items = {long_name, "Headset"};
    s.selection = long_name;
    click(s.box.GetCenter());
    ui.frame(std::ref(s));
    ImDrawList* panel = ImGui::FindWindowByName("panel")->DrawList;
    const Glyphs box = glyphs_in(panel, s.box);
    EXPECT_LE(box.right, s.box.Max.x - 34.0f);
    EXPECT_GT(box.right, s.box.Max.x - 34.0f - 30.0f);  // filled up to the cut
    ImGuiWindow* list = popup_window(s.popup)->DC.ChildWindows[0];
    const ImRect row(list->Pos, ImVec2(list->Pos.x + list->Size.x, list->Pos.y + 34.0f));
    const Glyphs first = glyphs_in(list->DrawList, row);
    EXPECT_LE(first.right,
              row.Max.x - 34.0f);  // label ends 44 before the row's right edge, + 10 inset
}

TEST_F(DeviceCombo, PlaceholderIsMutedAndChoiceIsBright) {
    ImDrawList* panel = ImGui::FindWindowByName("panel")->DrawList;
    Glyphs chosen = glyphs_in(panel, s.box);
    ASSERT_FALSE(chosen.colours.empty());
    EXPECT_EQ(chosen.colours.front(), kText);
    s.selection.clear();
    ui.frame(std::ref(s));
    Glyphs placeholder = glyphs_in(panel, s.box);
    ASSERT_FALSE(placeholder.colours.empty());
    EXPECT_EQ(placeholder.colours.front(), kMuted);
    // A choice that is not among the items still shows, and no row carries the mark.
    s.selection = "Gone";
    click(s.box.GetCenter());
    EXPECT_EQ(glyphs_in(panel, s.box).colours.front(), kText);
}

}  // namespace
}  // namespace nalvoro::ui
