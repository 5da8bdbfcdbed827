// A headless ImGui context that draws the real panel with a fake host, frame by frame, and
// clicks the controls the panel reports by name.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/shared_state.h"
#include "ui/panel.h"
#include "ui/style.h"

namespace nalvoro::ui::testing {

// Records every call; the test sets what the host answers.
class FakeHost : public PanelHost {
  public:
    void hide_main_window() override { ++hide_calls; }
    void refresh_tray(bool enabled) override { tray_refreshes.push_back(enabled); }
    void open_donate_page() override { ++donate_calls; }
    std::vector<std::string> list_input_names() override { return next_inputs; }
    std::vector<std::string> list_cable_outputs() override { return next_cables; }
    void write_voice_test_files() override { ++wav_writes; }
    PlaybackView playback() const override { return view; }
    std::expected<void, std::string> start_playback(bool play_processed) override {
        playback_starts.push_back(play_processed);
        if (start_error.empty()) {
            view = {true, 0, 48000};
            return {};
        }
        return std::unexpected(start_error);
    }
    void stop_playback() override {
        ++playback_stops;
        view = {};
    }
    void set_playback_processed(bool play_processed) override {
        processed_switches.push_back(play_processed);
    }
    Picture wordmark() const override { return picture; }
    std::uint64_t now_ms() const override { return clock_ms; }
    void item_placed(std::string_view name, float min_x, float min_y, float max_x,
                     float max_y) override {
        items[std::string(name)] = ImRect(min_x, min_y, max_x, max_y);
    }

    int hide_calls = 0;
    std::vector<bool> tray_refreshes;
    int donate_calls = 0;
    std::vector<std::string> next_inputs;
    std::vector<std::string> next_cables;
    int wav_writes = 0;
    PlaybackView view;
    std::string start_error;  // empty: start_playback succeeds
    std::vector<bool> playback_starts;
    int playback_stops = 0;
    std::vector<bool> processed_switches;
    std::uint64_t clock_ms = 1'700'000'000'000;
    Picture picture;                      // the wordmark; none unless a renderer uploads it
    std::map<std::string, ImRect> items;  // the controls placed in the last frame
};

// The App's panel state over fresh shared blocks, with one microphone and one cable.
struct PanelFixture {
    std::shared_ptr<EngineShared> engine = std::make_shared<EngineShared>();
    PanelState state = make_state(engine);
    FakeHost host;

    static PanelState make_state(std::shared_ptr<EngineShared> engine) {
        PanelState state;
        state.control = std::make_shared<ControlBlock>(std::move(engine));
        state.input_names = {"Mic A", "Mic B"};
        state.cable_names = {"CABLE Input (VB-Audio Virtual Cable)"};
        state.mic_name = "Mic A";
        state.output_name = "CABLE Input (VB-Audio Virtual Cable)";
        return state;
    }
    ControlBlock& control() { return *state.control; }
};

// One ImGui context for one test: 380 x 518 points, the panel's fonts, 60 frames a second.
class HeadlessPanel {
  public:
    // `scale`: the display scale (points to pixels).
    explicit HeadlessPanel(PanelFixture& fixture, float scale = 1.0f);
    ~HeadlessPanel();
    HeadlessPanel(const HeadlessPanel&) = delete;
    HeadlessPanel& operator=(const HeadlessPanel&) = delete;

    // Draws one frame with the mouse where it is.
    void frame();
    // Moves the mouse over the named control (placed in the last frame) and presses and releases
    // the primary button over three frames; the click lands in the last of them. False, with no
    // frame drawn, when the control was not placed in the last frame.
    [[nodiscard]] bool click(const std::string& name);
    // The same at a point of the display.
    void click_at(ImVec2 point);
    // Presses and releases `key` (Tab, Space or Enter) over two frames, with Shift held when asked.
    void press(ImGuiKey key, bool shift = false);
    // Runs before every frame (a worker that goes on appending, a clock that moves).
    std::function<void()> before_frame;
    // Whether the named control was placed in the last frame.
    bool shows(const std::string& name) const;

  private:
    PanelFixture& fixture_;
    float scale_;
    ImGuiContext* context_;
    std::unique_ptr<Fonts> fonts_;
};

}  // namespace nalvoro::ui::testing
