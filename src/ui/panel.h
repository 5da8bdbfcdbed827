// The panel: everything App::update draws inside its central panel frame, every frame, on the UI
// thread. Immediate mode: the state that outlives a frame is PanelState (owned by the App), the
// two shared blocks, and ImGui's memory per id.
//
// The panel reaches the engine only through the shared blocks (read once per frame into copies,
// written through the small writers beside them) and reaches the platform and the engine's
// services only through PanelHost, so nothing here includes an OS header or takes an engine lock.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shared_state.h"

namespace nalvoro::ui {

// The App's fields the panel reads and writes.
struct PanelState {
    std::shared_ptr<ControlBlock> control;
    std::vector<std::string> input_names;  // input device names
    std::vector<std::string> cable_names;  // output device names that are virtual cables
    std::string mic_name;                  // the chosen microphone (may be empty)
    std::string output_name;               // the chosen cable output (may be empty)
    bool settings_open = false;            // the settings page is shown
    bool was_recording = false;       // recording_active as seen in the previous main-page frame
    bool was_focused = false;         // the window had the focus in the previous frame
    bool test_play_processed = true;  // the voice test plays the processed take
    // Milliseconds since the epoch at which the status line last saw sound from the microphone
    // or no running pipeline; 0 at start, so a silent first frame of a running pipeline already
    // counts as silence.
    std::uint64_t last_sound_ms = 0;
};

// The voice-test playback as the card sees it.
struct PlaybackView {
    bool present = false;        // a playback exists (running or finished)
    std::uint64_t position = 0;  // 48 kHz samples played
    std::uint64_t length = 0;    // samples of the raw take
    bool finished() const { return present && position >= length; }
};

// An uploaded picture (ImTextureID and its size in pixels).
struct Picture {
    void* texture = nullptr;
    int width = 0;
    int height = 0;
};

// What the panel asks of the rest of the program. Implemented by the App; tests fake it.
class PanelHost {
  public:
    virtual ~PanelHost() = default;
    // The minimize-to-tray button: ShowWindow(main_window, SW_HIDE) when there is a window.
    virtual void hide_main_window() = 0;
    // Brings tray icon, tooltip and menu texts in line with `enabled` and the UI language.
    virtual void refresh_tray(bool enabled) = 0;
    // Opens the cable maker's donation page in the browser; failures ignored.
    virtual void open_donate_page() = 0;
    // list_device_names(input) and list_cable_outputs(), afresh (Refresh devices).
    virtual std::vector<std::string> list_input_names() = 0;
    virtual std::vector<std::string> list_cable_outputs() = 0;
    // Writes "ses-testi-ham.wav" and "ses-testi-temiz.wav" from the recording, holding
    // recording_lock while it does.
    virtual void write_voice_test_files() = 0;
    virtual PlaybackView playback() const = 0;
    // Copies both takes under recording_lock, renders the previews and starts playing; on success
    // the old playback is released and the new one kept; on failure the error text is returned
    // and the old playback stays.
    virtual std::expected<void, std::string> start_playback(bool play_processed) = 0;
    // Releases the playback (stops its stream); nothing when there is none.
    virtual void stop_playback() = 0;
    // Switches a running playback between processed and raw at the same point.
    virtual void set_playback_processed(bool play_processed) = 0;
    // The wordmark picture (rendered from the SVG at the display scale), or none.
    virtual Picture wordmark() const = 0;
    // Wall-clock milliseconds since the Unix epoch (0 before it). Tests replace the clock.
    virtual std::uint64_t now_ms() const;
    // Told where each control the user clicks was placed in this frame, in pixels of the ImGui
    // display ("settings", "record", "english", ...). Nothing by default; tests and the
    // screenshot tool use it to find what to click.
    virtual void item_placed(std::string_view /*name*/, float /*min_x*/, float /*min_y*/,
                             float /*max_x*/, float /*max_y*/) {}
};

// Draws the panel's body into the current ImGui window. Call inside App::update's central panel.
void draw_panel(PanelState& state, PanelHost& host);

// The panel's fill and its 1-point outline (a hairline on whole pixels) over the whole current
// window, square-cornered.
void paint_panel_frame();

// The central panel: one borderless ImGui window over the whole display (16 points of margin,
// paint_panel_frame, square corners) with draw_panel inside. `scale` is the display scale. The
// window's own look is set only around its Begin, so hover texts and lists opened from the panel
// keep the theme's rounding and padding.
void draw_panel_window(PanelState& state, PanelHost& host, float scale);

}  // namespace nalvoro::ui
