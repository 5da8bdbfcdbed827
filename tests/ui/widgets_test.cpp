#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_ui.h"
#include "ui/card.h"
#include "ui/interact.h"
#include "ui/layout.h"

namespace nalvoro::ui {
namespace {

using testing::HeadlessUi;

// A switch at the panel's origin, recording every frame's response and progress.
struct SwitchScene {
    bool value = false;
    std::vector<Response> responses;
    std::vector<float> progress;
    void operator()() {
        responses.push_back(toggle_switch("enabled", value));
        progress.push_back(switch_progress("enabled"));
    }
    const Response& last() const { return responses.back(); }
    int changes() const {
        int n = 0;
        for (const Response& r : responses)
            n += r.changed;
        return n;
    }
};

TEST(ToggleSwitch, ClickFlipsOnceAndMarksOnlyThatFrame) {
    HeadlessUi ui;
    SwitchScene s;
    ui.frame(std::ref(s));
    ASSERT_FLOAT_EQ(s.last().rect.GetWidth(), 44.0f);
    ASSERT_FLOAT_EQ(s.last().rect.GetHeight(), 24.0f);
    EXPECT_FLOAT_EQ(s.progress.back(), 0.0f);  // starts at its end value

    const ImVec2 centre = s.last().rect.GetCenter();
    ui.click(centre, std::ref(s));
    EXPECT_TRUE(s.value);
    EXPECT_EQ(s.changes(), 1);
    EXPECT_TRUE(s.last().changed);  // the release frame
    ui.frame(std::ref(s));
    EXPECT_FALSE(s.last().changed);
    EXPECT_EQ(s.changes(), 1);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

TEST(ToggleSwitch, KnobGlidesInAFifteenthOfASecondAndReverses) {
    HeadlessUi ui(ImVec2(380, 518), 1.0f, 0.025f);  // 6 frames for the whole glide
    SwitchScene s;
    int repaints = 0;
    ui.fonts().set_repaint_hook([&] { ++repaints; });
    ui.frame(std::ref(s));
    const ImVec2 centre = s.last().rect.GetCenter();
    ui.click(centre, std::ref(s));  // flips in the second (release) frame
    EXPECT_NEAR(s.progress.back(), 1.0f / 6.0f, 1e-4f);
    ui.frame(std::ref(s));
    EXPECT_NEAR(s.progress.back(), 2.0f / 6.0f, 1e-4f);
    EXPECT_GE(repaints, 2);

    // Back again from where it stands.
    ui.click(centre, std::ref(s));
    EXPECT_FALSE(s.value);
    EXPECT_NEAR(s.progress.back(), 2.0f / 6.0f, 1e-4f);  // press frame +1/6, release frame -1/6
    for (int i = 0; i < 2; ++i)
        ui.frame(std::ref(s));
    EXPECT_NEAR(s.progress.back(), 0.0f, 1e-4f);
    const int settled = repaints;
    ui.frame(std::ref(s));
    EXPECT_EQ(repaints, settled);  // no repaint once at rest
}

TEST(ToggleSwitch, OutsideChangeGlidesWithoutChangeMark) {
    HeadlessUi ui(ImVec2(380, 518), 1.0f, 0.05f);  // 3 frames
    SwitchScene s;
    ui.frame(std::ref(s));
    s.value = true;  // the tray or the shortcut
    for (int i = 0; i < 3; ++i)
        ui.frame(std::ref(s));
    EXPECT_NEAR(s.progress[1], 1.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(s.progress.back(), 1.0f, 1e-4f);
    EXPECT_EQ(s.changes(), 0);
}

TEST(ToggleSwitch, FirstDrawnOnStartsAtTheRightEnd) {
    HeadlessUi ui;
    SwitchScene s;
    s.value = true;
    ui.frame(std::ref(s));
    EXPECT_FLOAT_EQ(s.progress.back(), 1.0f);
}

TEST(ToggleSwitch, SpaceFlipsTheFocusedSwitch) {
    HeadlessUi ui;
    SwitchScene s;
    ui.frame(std::ref(s));
    ui.click(s.last().rect.GetCenter(), std::ref(s));  // focuses it
    ASSERT_TRUE(s.value);
    for (auto key : {HeadlessUi::kSpace, HeadlessUi::kEnter}) {
        const bool before = s.value;
        ui.press(key, std::ref(s));
        EXPECT_NE(s.value, before) << key;
    }
    EXPECT_EQ(s.changes(), 3);
    // A click elsewhere takes the focus away.
    ui.click(ImVec2(300, 400), std::ref(s));
    ui.press(HeadlessUi::kSpace, std::ref(s));
    EXPECT_EQ(s.changes(), 3);
}

TEST(ToggleSwitch, FadesAndIgnoresClicksInADisabledRegion) {
    HeadlessUi ui;
    bool value = true;
    Response r;
    ImU32 knob = 0;  // the knob's colour when disabled
    const auto draw = [&] {
        ImGui::BeginDisabled();
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int first = list->VtxBuffer.Size;
        r = toggle_switch("enabled", value);
        knob = 0;
        for (int i = first; i < list->VtxBuffer.Size; ++i)  // the knob: the opaque-most white
            if ((list->VtxBuffer[i].col & 0xFFFFFF) == 0xFFFFFF)
                knob = std::max(knob, list->VtxBuffer[i].col);
        ImGui::EndDisabled();
    };
    const auto enabled = [&] { r = toggle_switch("enabled", value); };
    ui.frame(draw);
    ui.click(r.rect.GetCenter(), enabled);  // focuses it while enabled
    ASSERT_FALSE(value);
    ui.press(HeadlessUi::kSpace, draw);  // focused, but disabled now
    ui.click(r.rect.GetCenter(), draw);
    EXPECT_FALSE(value);
    EXPECT_EQ(knob >> IM_COL32_A_SHIFT,
              static_cast<ImU32>(255 * ImGui::GetStyle().DisabledAlpha + 0.5f));
}

// With ImGui's keyboard navigation on, the arrow keys move the focus between the widgets; Space or
// Enter then acts on the focused one, once per press.
TEST(KeyboardFocus, ArrowKeysMoveAndSpaceOrEnterActs) {
    HeadlessUi ui;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    bool value = false;
    int pill_clicks = 0;
    Response sw;
    const auto draw = [&] {
        sw = toggle_switch("enabled", value);
        pill_clicks += pill_button(PillKind::Neutral, kNoIcon, "Dinle", true).clicked;
    };
    ui.frame(draw);
    ui.click(sw.rect.GetCenter(), draw);  // focus the switch
    ASSERT_TRUE(value);
    ui.mouse_away();
    ui.press(HeadlessUi::kSpace, draw);
    EXPECT_FALSE(value);
    ui.press(HeadlessUi::kDown, draw);
    ui.press(HeadlessUi::kEnter, draw);
    ui.press(HeadlessUi::kSpace, draw);
    EXPECT_EQ(pill_clicks, 2);
    EXPECT_FALSE(value);
}

// Vertices painted in the focus ring's colour by the current frame, in any window.
int ring_vertices() {
    int n = 0;
    const ImDrawData* drawn = ImGui::GetDrawData();
    for (int l = 0; l < drawn->CmdListsCount; ++l)
        for (const ImDrawVert& v : drawn->CmdLists[l]->VtxBuffer)
            n += v.col == kViolet;
    return n;
}

// Two pills on one line, drawn right one first, a disabled pill, then a switch on the next line:
// the reading order is left pill, right pill, switch.
struct TabScene {
    bool value = false;
    int left_clicks = 0;
    int right_clicks = 0;
    Response left, right, sw;
    void operator()() {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 150.0f, origin.y));
        right = pill_button(PillKind::Neutral, kNoIcon, "Sağ", true);
        right_clicks += right.clicked;
        ImGui::SetCursorScreenPos(origin);
        left = pill_button(PillKind::Accent, kNoIcon, "Sol", true);
        left_clicks += left.clicked;
        pill_button(PillKind::Neutral, kNoIcon, "Kapalı", false);
        sw = toggle_switch("enabled", value);
    }
    // Which widget shows the ring: "left", "right", "switch", "" for none, "several".
    std::string ringed() const {
        const int n = left.focus_ring + right.focus_ring + sw.focus_ring;
        if (n > 1)
            return "several";
        if (left.focus_ring)
            return "left";
        if (right.focus_ring)
            return "right";
        return sw.focus_ring ? "switch" : "";
    }
};

TEST(KeyboardFocus, TabWalksTheWidgetsInReadingOrderAndShowsTheRing) {
    HeadlessUi ui;
    TabScene s;
    ui.frame(std::ref(s));
    EXPECT_EQ(s.ringed(), "");
    EXPECT_EQ(ring_vertices(), 0);

    struct Step {
        bool shift;
        const char* focused;
    };
    const Step steps[] = {
        {false, "left"}, {false, "right"}, {false, "switch"}, {false, "left"},  // wraps
        {true, "switch"}, {true, "right"},                                       // and back
    };
    for (const Step& step : steps) {
        ImGui::GetIO().KeyShift = step.shift;
        ui.press(HeadlessUi::kTab, std::ref(s));
        EXPECT_EQ(s.ringed(), step.focused) << (step.shift ? "Shift+Tab" : "Tab");
        EXPECT_GT(ring_vertices(), 0);
    }
    ImGui::GetIO().KeyShift = false;

    // The ring follows the widget's shape just outside it.
    ImRect ring(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    const ImDrawData* drawn = ImGui::GetDrawData();
    for (int l = 0; l < drawn->CmdListsCount; ++l)
        for (const ImDrawVert& v : drawn->CmdLists[l]->VtxBuffer)
            if (v.col == kViolet)
                ring.Add(v.pos);
    EXPECT_LT(ring.Min.x, s.right.rect.Min.x);
    EXPECT_GT(ring.Max.x, s.right.rect.Max.x);
    EXPECT_LT(ring.Max.y - s.right.rect.Max.y, 5.0f);

    // Space and Enter act on the focused widget only.
    ui.press(HeadlessUi::kSpace, std::ref(s));
    ui.press(HeadlessUi::kEnter, std::ref(s));
    EXPECT_EQ(s.right_clicks, 2);
    EXPECT_EQ(s.left_clicks, 0);
    EXPECT_FALSE(s.value);
    ui.press(HeadlessUi::kTab, std::ref(s));
    ui.press(HeadlessUi::kSpace, std::ref(s));
    EXPECT_TRUE(s.value);
}

TEST(KeyboardFocus, AClickFocusesWithoutARingAndTabGoesOnFromThere) {
    HeadlessUi ui;
    TabScene s;
    ui.frame(std::ref(s));
    ui.press(HeadlessUi::kTab, std::ref(s));
    ASSERT_EQ(s.ringed(), "left");
    ui.click(s.right.rect.GetCenter(), std::ref(s));
    EXPECT_EQ(s.right_clicks, 1);
    EXPECT_EQ(s.ringed(), "");
    EXPECT_EQ(ring_vertices(), 0);
    ui.mouse_away();
    ui.press(HeadlessUi::kSpace, std::ref(s));  // the click's focus still takes the keys
    EXPECT_EQ(s.right_clicks, 2);
    EXPECT_EQ(ring_vertices(), 0);
    ui.press(HeadlessUi::kTab, std::ref(s));
    EXPECT_EQ(s.ringed(), "switch");
}

// A row title's letters sit in the middle of the row, with and without a subtitle, at every scale:
// a lone title lines up with the button or switch beside it.
TEST(RowTitle, TheTextIsCentredOnTheRow) {
    struct Case {
        float scale;
        const char* subtitle;
        float row_points;
    };
    const Case cases[] = {{1.0f, "", 34.0f}, {1.0f, "", 24.0f}, {2.0f, "", 34.0f},
                          {1.5f, "", 24.0f}, {1.0f, "HH", 40.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scale << " '" << c.subtitle << "' " << c.row_points);
        HeadlessUi ui(ImVec2(380.0f * c.scale, 518.0f * c.scale), c.scale);
        float top = 0.0f, bottom = 0.0f, centre = 0.0f;
        ui.frame([&] {
            const Row row(pt(c.row_points));
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int first = list->VtxBuffer.Size;
            row_title(row, "HH", c.subtitle);
            top = FLT_MAX;
            bottom = -FLT_MAX;
            for (int i = first; i < list->VtxBuffer.Size; ++i) {
                top = std::min(top, list->VtxBuffer[i].pos.y);
                bottom = std::max(bottom, list->VtxBuffer[i].pos.y);
            }
            centre = row.top() + row.height() / 2.0f;
            row.end();
        });
        // The letters' quads, from the cap height to the baseline of the last line, with the
        // line's space below them: their middle is at most a point above the row's.
        const float middle = (top + bottom) / 2.0f;
        EXPECT_LE(middle, centre + 0.5f);
        EXPECT_GE(middle, centre - pt(1.5f)) << top << " " << bottom << " " << centre;
    }
}

struct PillScene {
    PillKind kind;
    bool enabled;
    std::uint8_t icon = static_cast<std::uint8_t>(Icon::Record);
    std::vector<Response> responses;
    void operator()() { responses.push_back(pill_button(kind, icon, "Kaydet", enabled)); }
    int clicks() const {
        int n = 0;
        for (const Response& r : responses)
            n += r.clicked;
        return n;
    }
};

TEST(PillButton, DisabledIgnoresClickSpaceEnterAndShowsNoHand) {
    for (PillKind kind : {PillKind::Accent, PillKind::Neutral, PillKind::Danger}) {
        HeadlessUi ui;
        PillScene p{kind, false, static_cast<std::uint8_t>(Icon::Record), {}};
        ui.frame(std::ref(p));
        const ImVec2 centre = p.responses.back().rect.GetCenter();
        ui.click(centre, std::ref(p));
        ui.press(HeadlessUi::kSpace, std::ref(p));
        ui.press(HeadlessUi::kEnter, std::ref(p));
        EXPECT_EQ(p.clicks(), 0);
        EXPECT_TRUE(p.responses.back().hovered);
        EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);

        PillScene q{kind, true, static_cast<std::uint8_t>(Icon::Record), {}};
        ui.click(centre, std::ref(q));
        EXPECT_EQ(q.clicks(), 1);
        EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
        ui.press(HeadlessUi::kSpace, std::ref(q));
        EXPECT_EQ(q.clicks(), 2);
    }
}

TEST(PillButton, DisabledAccentIsDrawnAtThirtySixPercent) {
    HeadlessUi ui;
    ImU32 fill[2] = {};
    for (bool enabled : {true, false}) {
        ui.frame([&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int first = list->VtxBuffer.Size;
            pill_button(PillKind::Accent, kNoIcon, "English", enabled);
            fill[enabled] = list->VtxBuffer[first + 1].col;  // the first rim point
        });
    }
    EXPECT_EQ(fill[1] >> IM_COL32_A_SHIFT, 230u);  // 0.9
    EXPECT_EQ(fill[0] >> IM_COL32_A_SHIFT, 92u);   // 0.9 x 0.4
}

TEST(PillButton, LabelStartsFourteenPointsInWithoutIcon) {
    HeadlessUi ui;
    float text_left[2] = {};
    Response r[2];
    for (int with_icon : {0, 1}) {
        ui.frame([&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int first = list->VtxBuffer.Size;
            r[with_icon] = pill_button(PillKind::Neutral,
                                       with_icon ? static_cast<std::uint8_t>(Icon::Play) : kNoIcon,
                                       "Dinle", true);
            // Glyph quads are the vertices that sample the atlas away from its white texel.
            const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
            float left = FLT_MAX;
            for (int i = first; i < list->VtxBuffer.Size; ++i)
                if (list->VtxBuffer[i].uv.x != white.x || list->VtxBuffer[i].uv.y != white.y)
                    left = std::min(left, list->VtxBuffer[i].pos.x);
            text_left[with_icon] = left - r[with_icon].rect.Min.x;
        });
    }
    EXPECT_FLOAT_EQ(r[1].rect.GetWidth() - r[0].rect.GetWidth(), 20.0f);
    EXPECT_FLOAT_EQ(r[0].rect.GetHeight(), 34.0f);
    // The "D" glyph's quad starts within its left bearing (about a point) of the label's edge.
    EXPECT_NEAR(text_left[0], 14.0f, 1.5f);
    EXPECT_NEAR(text_left[1], 34.0f, 1.5f);
}

}  // namespace
}  // namespace nalvoro::ui
