// The panel drawn headless with a fake host: clicks on the real controls and what they change in
// the App's state, the shared blocks and the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "language_guard.h"
#include "panel_harness.h"

namespace nalvoro::ui {
namespace {

using testing::HeadlessPanel;
using testing::LanguageGuard;
using testing::PanelFixture;

constexpr const char* kCable = "CABLE Input (VB-Audio Virtual Cable)";

TEST(Panel, SettingsButtonShowsTheSettingsPageInTheSameFrameAndBackReturns) {
    PanelFixture f;
    HeadlessPanel panel(f);
    panel.frame();
    EXPECT_TRUE(panel.shows("record"));
    EXPECT_FALSE(panel.shows("english"));

    ASSERT_TRUE(panel.click("settings"));
    EXPECT_TRUE(f.state.settings_open);
    // The frame of the click already drew the settings page.
    EXPECT_TRUE(panel.shows("english"));
    EXPECT_FALSE(panel.shows("record"));

    ASSERT_TRUE(panel.click("settings"));
    EXPECT_FALSE(f.state.settings_open);
    ASSERT_TRUE(panel.click("settings"));
    ASSERT_TRUE(panel.click("back"));
    EXPECT_FALSE(f.state.settings_open);
    panel.frame();
    EXPECT_TRUE(panel.shows("record"));
}

// Hover texts are ImGui windows begun inside the panel: they must keep the theme's rounded
// corners and padding, not the panel's square corners and wide margin.
TEST(Panel, HoverTextsKeepTheThemesRoundingAndPadding) {
    for (const float scale : {1.0f, 1.5f}) {
        for (const char* control : {"settings", "minimize", "enable_switch"}) {
            SCOPED_TRACE(std::string(control) + " at scale " + std::to_string(scale));
            PanelFixture f;
            HeadlessPanel panel(f, scale);
            panel.frame();
            ASSERT_TRUE(f.host.items.contains(control));
            ImGui::GetIO().MousePos = f.host.items.at(control).GetCenter();
            panel.frame();
            panel.frame();
            const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
            ASSERT_NE(tooltip, nullptr);
            ASSERT_TRUE(tooltip->Active);
            const ImGuiStyle& style = ImGui::GetStyle();
            EXPECT_FLOAT_EQ(tooltip->WindowRounding, style.WindowRounding);
            EXPECT_FLOAT_EQ(tooltip->WindowRounding, 12.0f * scale);
            EXPECT_FLOAT_EQ(tooltip->WindowPadding.x, style.WindowPadding.x);
            EXPECT_LT(tooltip->WindowPadding.x, 16.0f * scale);
        }
    }
}

// A hover text sits beside its control, wherever the pointer is on it: it never covers the
// control (nor so the pointer) and never leaves the window, at the panel's edges too.
TEST(Panel, HoverTextsStayInsideTheWindowAndOffTheirControl) {
    struct Case {
        const char* control;
        bool settings_page;
    };
    const Case cases[] = {{"settings", false}, {"minimize", false}, {"enable_switch", false},
                          {"record", false},   {"quit", true},      {"back", true}};
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        for (const Case& c : cases) {
            for (const ImVec2 at : {ImVec2(0.1f, 0.1f), ImVec2(0.9f, 0.9f)}) {
                SCOPED_TRACE(std::string(c.control) + " at scale " + std::to_string(scale) +
                             ", pointer at " + std::to_string(at.x));
                PanelFixture f;
                f.state.settings_open = c.settings_page;
                HeadlessPanel panel(f, scale);
                panel.frame();
                ASSERT_TRUE(f.host.items.contains(c.control));
                const ImRect control = f.host.items.at(c.control);
                ImGui::GetIO().MousePos = ImVec2(control.Min.x + control.GetWidth() * at.x,
                                                 control.Min.y + control.GetHeight() * at.y);
                panel.frame();
                panel.frame();
                const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
                ASSERT_NE(tooltip, nullptr);
                ASSERT_TRUE(tooltip->Active);
                const ImRect hint = tooltip->Rect();
                EXPECT_FALSE(hint.Overlaps(control));
                const ImVec2 display = ImGui::GetIO().DisplaySize;
                EXPECT_TRUE(ImRect(ImVec2(0, 0), display).Contains(hint))
                    << hint.Min.x << "," << hint.Min.y << " " << hint.Max.x << "," << hint.Max.y;
            }
        }
    }
}

TEST(Panel, MinimizeHidesTheWindowAndForgetsTheFocus) {
    PanelFixture f;
    f.state.was_focused = true;
    HeadlessPanel panel(f);
    panel.frame();
    ASSERT_TRUE(panel.click("minimize"));
    EXPECT_EQ(f.host.hide_calls, 1);
    EXPECT_FALSE(f.state.was_focused);
}

TEST(Panel, TheEndOfARecordingWritesTheFilesExactlyOnceInTheNextMainPageFrame) {
    PanelFixture f;
    HeadlessPanel panel(f);
    f.engine->recording_active = true;
    panel.frame();
    EXPECT_TRUE(f.state.was_recording);
    EXPECT_EQ(f.host.wav_writes, 0);

    f.engine->recording_active = false;  // the worker's 20 s limit
    panel.frame();
    EXPECT_EQ(f.host.wav_writes, 1);
    panel.frame();
    panel.frame();
    EXPECT_EQ(f.host.wav_writes, 1);
}

TEST(Panel, ARecordingThatEndsOnTheSettingsPageIsWrittenBackOnTheMainPage) {
    PanelFixture f;
    HeadlessPanel panel(f);
    f.engine->recording_active = true;
    panel.frame();
    ASSERT_TRUE(panel.click("settings"));
    f.engine->recording_active = false;
    panel.frame();
    EXPECT_EQ(f.host.wav_writes, 0);
    ASSERT_TRUE(panel.click("back"));  // the rest of the settings page is still drawn
    EXPECT_EQ(f.host.wav_writes, 0);
    panel.frame();
    EXPECT_EQ(f.host.wav_writes, 1);
    panel.frame();
    EXPECT_EQ(f.host.wav_writes, 1);
}

TEST(VoiceTestCard, RecordStopsThePlaybackEmptiesTheTakesAndStartsRecording) {
    PanelFixture f;
    f.control().enabled = true;
    f.control().pipeline_running = true;
    f.engine->recording.raw.assign(48000, 0.1f);
    f.engine->recording.clean.assign(48000, 0.1f);
    f.host.view = {true, 1000, 48000};
    HeadlessPanel panel(f);
    panel.frame();
    ASSERT_TRUE(panel.click("record"));
    EXPECT_TRUE(f.engine->recording_active);
    EXPECT_TRUE(f.engine->recording.raw.empty());
    EXPECT_TRUE(f.engine->recording.clean.empty());
    EXPECT_EQ(f.host.playback_stops, 1);

    // The same button now stops the take, and the next frame writes the files.
    ASSERT_TRUE(panel.click("record"));
    EXPECT_FALSE(f.engine->recording_active);
    panel.frame();
    EXPECT_EQ(f.host.wav_writes, 1);
}

TEST(VoiceTestCard, StopTakesAClickWhileTheElapsedTimeChangesUnderIt) {
    PanelFixture f;
    f.control().pipeline_running = true;
    f.engine->recording_active = true;
    HeadlessPanel panel(f);
    // The worker appends a tenth of a second before every frame, so the label differs between
    // the press and the release.
    panel.before_frame = [&] {
        f.engine->recording.raw.resize(f.engine->recording.raw.size() + 4800);
    };
    panel.frame();
    ASSERT_TRUE(panel.click("record"));
    EXPECT_FALSE(f.engine->recording_active);
}

TEST(VoiceTestCard, TheStopButtonAndPlayStandStillWhileTheElapsedTimeCounts) {
    PanelFixture f;
    f.control().pipeline_running = true;
    f.engine->recording_active = true;
    HeadlessPanel panel(f);
    std::vector<ImRect> stop_rects;
    std::vector<float> play_lefts;
    // Takes whose labels differ in the digits' widths ("1.1", "11.4", "18.0", "20.0").
    for (const std::size_t samples : {52'800u, 547'200u, 864'000u, 960'000u}) {
        f.engine->recording.raw.resize(samples);
        panel.frame();
        stop_rects.push_back(f.host.items.at("record"));
        play_lefts.push_back(f.host.items.at("play").Min.x);
    }
    for (std::size_t i = 1; i < stop_rects.size(); ++i) {
        EXPECT_FLOAT_EQ(stop_rects[i].GetWidth(), stop_rects[0].GetWidth()) << i;
        EXPECT_FLOAT_EQ(play_lefts[i], play_lefts[0]) << i;
    }
}

TEST(VoiceTestCard, RecordDoesNothingWithoutARunningPipeline) {
    PanelFixture f;
    f.control().enabled = true;
    HeadlessPanel panel(f);
    panel.frame();
    ASSERT_TRUE(panel.click("record"));
    EXPECT_FALSE(f.engine->recording_active);
}

TEST(VoiceTestCard, PlayIsOfferedOnlyForATakeLongerThanThreeTenthsOfASecond) {
    const struct {
        std::size_t samples;
        bool starts;
    } cases[] = {{14'400, false}, {14'880, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        PanelFixture f;
        f.engine->recording.raw.assign(c.samples, 0.1f);
        f.engine->recording.clean.assign(c.samples, 0.1f);
        HeadlessPanel panel(f);
        panel.frame();
        ASSERT_TRUE(panel.click("play"));
        EXPECT_EQ(f.host.playback_starts.size(), c.starts ? 1u : 0u);
    }
}

TEST(VoiceTestCard, PlaybackFailureGoesIntoTheStatusTextAndStopEndsARunningPlayback) {
    PanelFixture f;
    f.engine->recording.raw.assign(48000, 0.1f);
    f.engine->recording.clean.assign(48000, 0.1f);
    f.host.start_error = "No output device";
    HeadlessPanel panel(f);
    panel.frame();
    ASSERT_TRUE(panel.click("play"));
    EXPECT_EQ(f.control().status_text, "No output device");
    EXPECT_FALSE(f.host.view.present);

    f.host.start_error.clear();
    ASSERT_TRUE(panel.click("play"));
    ASSERT_EQ(f.host.playback_starts, (std::vector<bool>{true, true}));
    EXPECT_TRUE(f.host.view.present);
    ASSERT_TRUE(panel.click("play"));  // now Stop
    EXPECT_EQ(f.host.playback_stops, 1);
    EXPECT_FALSE(f.host.view.present);
}

TEST(VoiceTestCard, TheModeSwitchChangesARunningPlaybackAndOtherwiseOnlyTheNextPlay) {
    PanelFixture f;
    f.engine->recording.raw.assign(48000, 0.1f);
    f.engine->recording.clean.assign(48000, 0.1f);
    HeadlessPanel panel(f);
    panel.frame();
    ASSERT_TRUE(panel.click("play_processed"));
    EXPECT_FALSE(f.state.test_play_processed);
    EXPECT_TRUE(f.host.processed_switches.empty());
    ASSERT_TRUE(panel.click("play"));
    EXPECT_EQ(f.host.playback_starts, std::vector<bool>{false});
    ASSERT_TRUE(panel.click("play_processed"));
    EXPECT_EQ(f.host.processed_switches, std::vector<bool>{true});
}

TEST(NoiseCancellationCard, TheSwitchWritesEnabledAndRefreshesTheTray) {
    PanelFixture f;
    HeadlessPanel panel(f);
    panel.frame();
    ASSERT_TRUE(panel.click("enable_switch"));
    EXPECT_TRUE(f.control().enabled);
    EXPECT_EQ(f.host.tray_refreshes, std::vector<bool>{true});
    ASSERT_TRUE(panel.click("enable_switch"));
    EXPECT_FALSE(f.control().enabled);
    EXPECT_EQ(f.host.tray_refreshes, (std::vector<bool>{true, false}));
}

// The centre of row `row` of a combo's open list: the list starts 6 points below the 42-point box,
// rows 34 high and 2 apart (the device combo's geometry).
// The centre of a row of the open list below `box`, where the list is scrolled to now (it opens
// with its chosen row in view).
ImVec2 combo_row(const ImRect& box, int row) {
    ImGuiContext& g = *GImGui;
    float scroll = 0.0f;
    if (!g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window != nullptr &&
        !g.OpenPopupStack.back().Window->DC.ChildWindows.empty())
        scroll = g.OpenPopupStack.back().Window->DC.ChildWindows[0]->Scroll.y;
    return ImVec2(box.GetCenter().x, box.Max.y + 6.0f - scroll + row * 36.0f + 17.0f);
}

// A failure text of any length (a system error with a path, the retry suffix) keeps the panel
// whole: the status is cut to three lines and the voice-test card still ends inside the window;
// the whole text shows on hover.
TEST(NoiseCancellationCard, ALongStatusIsCutShortAndShownWholeOnHover) {
    std::string failure = "Varsayılan mikrofon değiştirilmedi: ";
    for (int i = 0; i < 8; ++i)
        failure += "C:\\Users\\Kullanıcı\\AppData\\Roaming\\Nalvoro ";
    failure += "\xE2\x80\x94 yeniden deneniyor\xE2\x80\xA6";
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        PanelFixture f;
        f.control().enabled = true;
        f.control().status_text = failure;
        HeadlessPanel panel(f, scale);
        panel.frame();
        ASSERT_TRUE(f.host.items.contains("status"));
        ASSERT_TRUE(f.host.items.contains("progress_bar"));
        const ImRect status = f.host.items.at("status");
        EXPECT_LE(status.GetHeight(), 3.5f * 12.0f * scale * 1.3f);
        const float bottom = ImGui::GetIO().DisplaySize.y - 16.0f * scale;
        EXPECT_LT(f.host.items.at("progress_bar").Max.y, bottom);

        ImGui::GetIO().MousePos = status.GetCenter();
        panel.frame();
        panel.frame();
        const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_NE(tooltip, nullptr);
        EXPECT_TRUE(tooltip->Active);
        EXPECT_FALSE(tooltip->Rect().Overlaps(status));
    }
    // A short failure is shown whole, with no hover text.
    PanelFixture f;
    f.control().enabled = true;
    f.control().status_text = "Cihaz bulunamadı: Mic A";
    HeadlessPanel panel(f);
    panel.frame();
    ImGui::GetIO().MousePos = f.host.items.at("status").GetCenter();
    panel.frame();
    panel.frame();
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_TRUE(tooltip == nullptr || !tooltip->Active);
}

TEST(NoiseCancellationCard, ChoosingAMicrophoneWritesItToTheAppAndTheController) {
    PanelFixture f;
    // The cable is not offered as a microphone, so "Mic B" is the second row.
    f.state.input_names = {"Mic A", "CABLE Output (VB-Audio Virtual Cable)", "Mic B"};
    f.control().mic_name = "Mic A";
    HeadlessPanel panel(f);
    panel.frame();
    const ImRect box = f.host.items.at("mic_combo");
    ASSERT_TRUE(panel.click("mic_combo"));
    panel.click_at(combo_row(box, 1));
    EXPECT_EQ(f.state.mic_name, "Mic B");
    EXPECT_EQ(f.control().mic_name, "Mic B");

    // The row already chosen changes nothing.
    f.control().mic_name = "untouched";
    ASSERT_TRUE(panel.click("mic_combo"));
    panel.click_at(combo_row(box, 1));
    EXPECT_EQ(f.control().mic_name, "untouched");
}

TEST(NoiseCancellationCard, ChoosingAnEffectWritesItsIndex) {
    LanguageGuard language(false);
    PanelFixture f;
    f.engine->preset_index = 9;  // shown as Natural; any other row is a change
    HeadlessPanel panel(f);
    panel.frame();
    const ImRect box = f.host.items.at("preset_combo");
    ASSERT_TRUE(panel.click("preset_combo"));
    panel.click_at(combo_row(box, 1));
    EXPECT_EQ(f.engine->preset_index, 1u);  // Podcast
}

TEST(SettingsCard, LanguageButtonsRefreshTheTrayOnlyOnARealChange) {
    LanguageGuard language(true);
    PanelFixture f;
    f.control().enabled = true;
    f.state.settings_open = true;
    HeadlessPanel panel(f);
    panel.frame();
    ASSERT_TRUE(panel.click("english"));
    EXPECT_TRUE(english_ui());
    EXPECT_TRUE(f.host.tray_refreshes.empty());

    ASSERT_TRUE(panel.click("turkish"));
    EXPECT_FALSE(english_ui());
    EXPECT_EQ(f.host.tray_refreshes, std::vector<bool>{true});
    ASSERT_TRUE(panel.click("turkish"));
    EXPECT_EQ(f.host.tray_refreshes.size(), 1u);

    ASSERT_TRUE(panel.click("english"));
    EXPECT_TRUE(english_ui());
    EXPECT_EQ(f.host.tray_refreshes.size(), 2u);
}

TEST(SettingsCard, TheMakeDefaultSwitchWritesTheFlag) {
    PanelFixture f;
    f.state.settings_open = true;
    HeadlessPanel panel(f);
    panel.frame();
    ASSERT_TRUE(panel.click("make_default"));
    EXPECT_TRUE(f.control().make_default);
    // Changed from outside: the switch follows and writes nothing back.
    f.control().make_default = false;
    panel.frame();
    panel.frame();
    EXPECT_FALSE(f.control().make_default);
}

TEST(CableOutputCard, RefreshKeepsAPresentChoiceElseTakesTheFirstCableElseNone) {
    const struct {
        const char* name;
        std::vector<std::string> cables;
        const char* chosen;
    } cases[] = {
        {"still listed, though not first",
         {"CABLE-B Input (VB-Audio Virtual Cable)", kCable},
         kCable},
        {"gone, another listed",
         {"CABLE-B Input (VB-Audio Virtual Cable)"},
         "CABLE-B Input (VB-Audio Virtual Cable)"},
        {"no cable left", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture f;
        f.state.settings_open = true;
        f.control().output_name = kCable;
        f.control().mic_name = "Mic A";
        f.host.next_inputs = {"Mic C"};
        f.host.next_cables = c.cables;
        HeadlessPanel panel(f);
        panel.frame();
        ASSERT_TRUE(panel.click("refresh"));
        EXPECT_EQ(f.state.input_names, std::vector<std::string>{"Mic C"});
        EXPECT_EQ(f.state.cable_names, c.cables);
        EXPECT_EQ(f.state.output_name, c.chosen);
        EXPECT_EQ(f.control().output_name, c.chosen);
        // The microphone is never touched by a refresh.
        EXPECT_EQ(f.state.mic_name, "Mic A");
        EXPECT_EQ(f.control().mic_name, "Mic A");
    }
}

// Tab walks the settings page in reading order: the top bar's settings and minimize buttons, back,
// the switch, Türkçe, English, the output list, the donation link, Refresh and Quit.
TEST(SettingsPage, TheKeyboardReachesEveryControlInReadingOrder) {
    struct Case {
        int tabs;  // negative: Shift+Tab
        const char* reached;
    };
    const Case cases[] = {{8, "donate"}, {10, "quit"}, {-1, "quit"}, {-3, "donate"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabs);
        PanelFixture f;
        f.state.settings_open = true;
        HeadlessPanel panel(f);
        panel.frame();
        for (int i = 0; i < std::abs(c.tabs); ++i) {
            panel.press(ImGuiKey_Tab, c.tabs < 0);
        }
        panel.press(ImGuiKey_Enter);
        EXPECT_EQ(f.host.donate_calls, std::string_view(c.reached) == "donate" ? 1 : 0);
        EXPECT_EQ(f.control().quit_requested.load(), std::string_view(c.reached) == "quit");
        EXPECT_TRUE(f.host.tray_refreshes.empty());  // no language button was pressed
    }
}

TEST(CableOutputCard, ChoosingACableWritesItToTheAppAndTheController) {
    const char* second = "CABLE-B Input (VB-Audio Virtual Cable)";
    PanelFixture f;
    f.state.settings_open = true;
    f.state.cable_names = {kCable, second};
    f.control().output_name = kCable;
    HeadlessPanel panel(f);
    panel.frame();
    const ImRect box = f.host.items.at("output_combo");
    ASSERT_TRUE(panel.click("output_combo"));
    panel.click_at(combo_row(box, 1));
    EXPECT_EQ(f.state.output_name, second);
    EXPECT_EQ(f.control().output_name, second);
}

TEST(CableOutputCard, QuitRequestsTheEndAndOnlyTheDonationTextOpensThePage) {
    PanelFixture f;
    f.state.settings_open = true;
    HeadlessPanel panel(f);
    panel.frame();
    // The credit line, on the link's row at the card's left.
    const float row_y = f.host.items.at("donate").GetCenter().y;
    panel.click_at(ImVec2(f.host.items.at("output_combo").Min.x + 20.0f, row_y));
    EXPECT_EQ(f.host.donate_calls, 0);
    ASSERT_TRUE(panel.click("donate"));
    EXPECT_EQ(f.host.donate_calls, 1);
    EXPECT_FALSE(f.control().quit_requested);
    ASSERT_TRUE(panel.click("quit"));
    EXPECT_TRUE(f.control().quit_requested);
}

}  // namespace
}  // namespace nalvoro::ui
