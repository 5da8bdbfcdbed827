// The application object: built by create_app from the settings and the system's devices, then
// driven by the window framework on the UI thread (update every frame, save at every automatic
// save and at close, destruction = shutdown). It is also the panel's host: the panel reaches the
// window, the tray, the browser, the device lists and the voice test through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio.h"
#include "engine/shared_state.h"
#include "engine/voice_test_playback.h"
#include "main/framework.h"
#include "main/tray_shortcut.h"
#include "platform/thread.h"
#include "ui/panel.h"
#include "ui/style.h"

namespace nalvoro {

inline constexpr int kWindowMargin = 12;  // pixels between the window and the work area's edges
inline constexpr std::chrono::milliseconds kRepaintDelay{33};
inline constexpr std::chrono::seconds kAutoSaveInterval{3};

// How long a quit waits for the controller's last cycle (the pipeline stopped, the default
// microphone restored): a sound server that answers does so within milliseconds. One that hangs
// would hold the quit for one time limit per request; after `grace` the remaining requests fail
// at once, and after `after_abandon` more the quit goes on without the controller. The way back to
// the previous microphone stays on disk for the next start or "--restore-mic".
struct QuitWaits {
    std::chrono::milliseconds grace{3000};
    std::chrono::milliseconds after_abandon{1000};
};

// What the App uses of the system. platform_app_services() gives the real ones; tests give fakes.
struct AppServices {
    std::unique_ptr<audio::Host> host;  // device lists and the voice-test playback
    std::function<std::optional<std::string>()> default_microphone_name;
    // restore_default_mic_at_exit over the platform's endpoint services, with the selected
    // microphone as the stand-in for an unplugged saved one in the roles a cable holds; tells a
    // default left unrestored.
    std::function<void(const std::string& selected_microphone)> restore_default_mic;
    // Makes the waits for a sound server that hangs end at once (platform/server_waits.h).
    std::function<void()> abandon_server_waits;
    QuitWaits quit_waits;
    // Ends the process at once with exit code 0, without the usual teardown: a quit whose
    // controller was left behind inside a system call does not run the libraries' exit code
    // beside it (under Wine that crashed). The settings are saved by then.
    std::function<void()> end_process_now;
    std::function<std::uint16_t()> system_language;
    std::function<std::uint64_t()> now_ms;  // milliseconds since the Unix epoch
    // Starts the controller on a thread named "supervisor" with its own reference to `control`.
    std::function<std::expected<NamedThread, std::string>(std::shared_ptr<ControlBlock>)>
        start_supervisor;
    TrayFactories tray;
    // Catches the end-of-session signals (Linux); nothing where the framework does it itself.
    std::function<std::unique_ptr<EventSource>(std::function<void()>)> watch_end_signals;
    std::function<void(std::string_view)> open_address;
    std::function<void(std::string_view)> diagnostic;  // one line, standard error
    ui::FontOptions font_options;  // tests leave the machine's fonts out
};

AppServices platform_app_services();

// The window's part of a frame, steps 1 to 4 of the update.
struct WindowStepState {
    std::uint8_t startup_frames = 5;
    bool was_focused = false;
    bool hidden = false;  // the shell hid the window since it last placed it
};
struct WindowStepInput {
    bool started_in_tray = false;
    bool tray_present = false;
    bool focused = false;         // the window has the keyboard focus in this frame
    bool escape_pressed = false;  // in this frame
    bool quit_requested = false;
};
// Start-up placement (or the hide of "--tray"), the placement of a window shown again after the
// shell hid it, the quit request, and the hide to the tray on focus loss or Escape. True when the
// window is to close.
bool step_window(WindowStepState& state, ShellWindowState& window, const WindowStepInput& input);

class App final : public Application, public ui::PanelHost {
  public:
    // create_app's steps, in order.
    App(CreationContext& context, bool started_in_tray, AppServices services);
    ~App() override;  // shutdown()
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    bool refresh_fonts() override;
    void update(FrameContext& frame) override;
    void save(SettingsStore& store) override;
    std::chrono::milliseconds auto_save_interval() const override { return kAutoSaveInterval; }

    // Quit request, join the supervisor (restoring the default microphone when it failed; waits
    // bounded by QuitWaits), release the names and the control block, remove the hot key, release
    // the playback. Runs once.
    void shutdown();

    // ui::PanelHost
    void hide_main_window() override;
    void refresh_tray(bool enabled) override;
    void open_donate_page() override;
    std::vector<std::string> list_input_names() override;
    std::vector<std::string> list_cable_outputs() override;
    void write_voice_test_files() override;
    ui::PlaybackView playback() const override;
    std::expected<void, std::string> start_playback(bool play_processed) override;
    void stop_playback() override;
    void set_playback_processed(bool play_processed) override;
    ui::Picture wordmark() const override;

    // For tests and the framework's close path.
    const std::shared_ptr<ControlBlock>& control() const { return panel_.control; }
    const ui::PanelState& panel() const { return panel_; }
    bool tray_present() const { return tray_present_; }
    bool hotkey_registered() const { return hotkey_ != nullptr; }
    bool supervisor_running() const { return supervisor_.has_value(); }
    const ShellWindowState& window_state() const { return window_; }

  private:
    void draw_central_panel();
    // Fonts and style at scale_ (the device names' characters included) and the wordmark
    // rendering for it, replacing those of an earlier scale.
    void install_scaled_look();
    // Waits for the supervisor within QuitWaits; true when it has ended, false when it was left
    // running (detached; shutdown then ends the process once a finished take is written).
    bool finish_supervisor(NamedThread& thread);
    // A start before the sound system was ready (a login that starts the program) finds no
    // device and chooses none. While a name is empty, the device lists are read again at most
    // every kDeviceRetryMs and the start-up rules run once more with the stored names, so the
    // program starts working by itself once the devices are there.
    void choose_missing_devices();
    // The start-up rule for the microphone over `input_names` and the stored "mic".
    std::string choose_stored_or_default_microphone();
    static constexpr std::uint64_t kDeviceRetryMs = 2000;

    AppServices services_;
    Framework& framework_;
    std::unique_ptr<ui::Fonts> fonts_;  // before the ImGui context goes
    bool started_in_tray_;
    ShellWindowState window_;
    ui::PanelState panel_;
    std::optional<NamedThread> supervisor_;
    bool tray_present_ = false;
    std::unique_ptr<GlobalHotkey> hotkey_;
    std::unique_ptr<EventSource> end_signals_;
    std::optional<VoiceTestPlayback> test_playback_;
    ui::Picture wordmark_;
    WindowStepState step_;
    float scale_ = 1.0f;
    bool shut_down_ = false;
    std::optional<std::string> stored_mic_;  // "mic" and "out" as read at start
    std::optional<std::string> stored_out_;
    std::optional<std::uint64_t> last_device_retry_ms_;
};

// The framework's application factory.
std::unique_ptr<App> create_app(CreationContext& context, bool started_in_tray,
                                AppServices services);

// The output devices that are virtual cables, in enumeration order.
std::vector<std::string> list_cable_outputs(audio::Host& host);

}  // namespace nalvoro
