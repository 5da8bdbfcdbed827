#include "main/app.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/device_lookup.h"
#include "engine/shared_access.h"
#include "engine/voice_test_files.h"
#include "main/startup_choices.h"
#include "platform/ui_language.h"
#include "ui/wordmark.h"
#include "winmic/cable_names.h"

#ifndef NALVORO_DONATE_URL
#define NALVORO_DONATE_URL "https://vb-audio.com/Cable/"
#endif

namespace nalvoro {
namespace {

std::optional<std::string> stored(SettingsStore* store, std::string_view key) {
    return store != nullptr ? store->get(key) : std::nullopt;
}

}  // namespace

bool step_window(WindowStepState& state, ShellWindowState& window, const WindowStepInput& input) {
    // 1. Start-up placement for the first five frames; "--tray" with a tray hides the window
    // again unless it has gained the focus meanwhile.
    if (state.startup_frames > 0) {
        --state.startup_frames;
        if (input.started_in_tray && input.tray_present && !state.was_focused) {
            if (window.main_window != nullptr) {
                window.main_window->hide();
            }
        } else if (window.main_window != nullptr) {
            window.main_window->place_bottom_right(kWindowMargin);
        }
    }
    // A window the shell hid draws frames again only once something showed it (the tray, a
    // second start): back to its corner, since the screen may have changed meanwhile (a monitor
    // unplugged, a smaller resolution) and a second start shows it where it was.
    if (state.hidden) {
        state.hidden = false;
        if (window.main_window != nullptr) {
            window.main_window->place_bottom_right(kWindowMargin);
        }
    }
    // 2. Quit: asked again in every frame until the window has closed.
    const bool close = input.quit_requested;
    // 3-4. Hide to the tray on focus loss or Escape; never without a tray.
    if (input.tray_present &&
        ((state.was_focused && !input.focused) || input.escape_pressed)) {
        window.last_hide_ms = window.now_ms ? window.now_ms() : 0;
        state.was_focused = false;
        if (window.main_window != nullptr) {
            window.main_window->hide();
            state.hidden = true;
        }
    } else {
        state.was_focused = input.focused;
    }
    return close;
}

App::App(CreationContext& context, bool started_in_tray, AppServices services)
    : services_(std::move(services)), framework_(context.framework),
      started_in_tray_(started_in_tray) {
    const auto diagnostic = [this](std::string_view line) {
        if (services_.diagnostic) {
            services_.diagnostic(line);
        }
    };
    window_.framework = &framework_;
    window_.now_ms = services_.now_ms;
    scale_ = framework_.display_scale();

    // 1. The window and its corners.
    if (context.window != nullptr) {
        window_.main_window = context.window;
        context.window->round_corners();
    }
    // 2. Fonts, style and wordmark at the display scale.
    if (context.ui != nullptr) {
        install_scaled_look();
    }
    // 3. Language: the system's is asked in every case but used only without a stored one.
    const std::uint16_t system_language = services_.system_language ? services_.system_language()
                                                                    : std::uint16_t{0x0409};
    set_english_ui(choose_english(stored(context.settings, "lang"), system_language));
    // 4. Device lists.
    panel_.input_names = list_device_names(*services_.host, audio::Direction::Input);
    panel_.cable_names = nalvoro::list_cable_outputs(*services_.host);
    if (fonts_) {
        fonts_->require_texts(panel_.input_names);
        fonts_->require_texts(panel_.cable_names);
    }
    // 5-6. Microphone and cable output.
    stored_mic_ = stored(context.settings, "mic");
    stored_out_ = stored(context.settings, "out");
    panel_.mic_name = choose_stored_or_default_microphone();
    panel_.output_name = choose_cable_output(stored_out_, panel_.cable_names);
    // 7-8. The shared blocks.
    auto engine = std::make_shared<EngineShared>();
    auto control = std::make_shared<ControlBlock>(engine);
    if (context.settings != nullptr) {
        control->enabled = read_switch(context.settings->get("on"));
        control->make_default = read_switch(context.settings->get("make_default"));
        engine->preset_index = read_preset(context.settings->get("preset"));
    } else {
        control->enabled = true;
        control->make_default = true;
        engine->preset_index = 0;
    }
    // 9. The selection, before the controller can read it.
    {
        const std::lock_guard lock(control->selection_lock);
        control->mic_name = panel_.mic_name;
        control->output_name = panel_.output_name;
    }
    panel_.control = control;
    // A termination from outside takes the quit path from here on: saved settings, the
    // controller stopped, the default microphone restored.
    if (services_.watch_end_signals) {
        end_signals_ = services_.watch_end_signals([this] {
            panel_.control->quit_requested = true;
            framework_.request_close();
        });
        if (end_signals_) {
            framework_.add_event_source(*end_signals_);
        }
    }
    // 10. The controller; a thread that cannot start is passed over without a message.
    if (services_.start_supervisor) {
        if (auto thread = services_.start_supervisor(control)) {
            supervisor_ = std::move(*thread);
        }
    }
    // 11-16. Tray, menu and handlers; refresh_tray runs inside, also after a failure.
    tray_present_ = set_up_tray(control, window_, services_.tray, diagnostic);
    // 17-19. The shortcut.
    hotkey_ = set_up_shortcut(control, window_, services_.tray, diagnostic);
    // The framework creates the window hidden for "--tray". Without a tray nothing could show
    // it again, and the update would not hide it: it is shown as any other start.
    if (started_in_tray_ && !tray_present_ && window_.main_window != nullptr &&
        !window_.main_window->visible()) {
        window_.main_window->show();
    }
    // With a tray it stays hidden, and a hidden window draws no frames: the start-up frames'
    // work (keep it hidden, in its corner) is done here, so the first frame after the tray or a
    // second start has shown it does not hide it again.
    if (started_in_tray_ && tray_present_ && window_.main_window != nullptr &&
        !window_.main_window->visible()) {
        window_.main_window->place_bottom_right(kWindowMargin);
        step_.startup_frames = 0;
    }
}

App::~App() { shutdown(); }

void App::shutdown() {
    if (shut_down_) {
        return;
    }
    shut_down_ = true;
    // 1. The controller's last cycle stops the pipeline and restores the default microphone.
    if (panel_.control) {
        panel_.control->quit_requested = true;
    }
    // 2. Wait for it; when its body failed, that last cycle never ran.
    bool left_behind = false;
    if (supervisor_) {
        NamedThread thread = std::move(*supervisor_);
        supervisor_.reset();
        if (!thread.joinable() || finish_supervisor(thread)) {
            if (thread.joinable()) {
                thread.join();
            }
            if (thread.failed() && services_.restore_default_mic) {
                services_.restore_default_mic(panel_.mic_name);
            }
        } else {
            left_behind = true;
        }
    }
    // A take that ended while the settings page was shown (or the window hidden) is written by
    // the next main-page frame; quitting before that frame must not lose it.
    if (panel_.control && panel_.was_recording &&
        !panel_.control->engine->recording_active.load()) {
        write_voice_test_files();
        panel_.was_recording = false;
    }
    // Nothing below may meet the stuck controller's sound system (a playback stream's release).
    if (left_behind && services_.end_process_now) {
        services_.end_process_now();
    }
    // 3. Names, lists and the App's reference to the control block.
    panel_.input_names.clear();
    panel_.cable_names.clear();
    panel_.mic_name.clear();
    panel_.output_name.clear();
    panel_.control.reset();
    // 4. The hot key and its window.
    if (hotkey_) {
        framework_.remove_event_source(*hotkey_);
        hotkey_.reset();
    }
    // 5. A voice-test playback still running stops with its stream.
    test_playback_.reset();
    if (end_signals_) {
        framework_.remove_event_source(*end_signals_);
        end_signals_.reset();
    }
}

void App::install_scaled_look() {
    // The old fonts go first: their destructor unhooks them from the ImGui context.
    fonts_.reset();
    fonts_ = ui::install_fonts(scale_, services_.font_options);
    // The toolkit's animations ask for frames.
    fonts_->set_repaint_hook([this] { framework_.request_repaint(); });
    fonts_->require_texts(panel_.input_names);
    fonts_->require_texts(panel_.cable_names);
    // The wordmark, rendered at build time for this scale, as a texture (none if refused).
    wordmark_ = {};
    if (auto picture = decode_png(ui::wordmark_png(scale_))) {
        if (auto texture = framework_.upload_texture(*picture)) {
            wordmark_ = {.texture = texture->id, .width = texture->width, .height = texture->height};
        }
    }
}

bool App::refresh_fonts() {
    if (!fonts_) {
        return false;
    }
    // A new display scale (Windows: the user changed it, or the DPI of the monitor changed): the
    // window has its new size already; the panel is drawn at the new scale from this frame on.
    if (const float scale = framework_.display_scale(); scale > 0.0f && scale != scale_) {
        scale_ = scale;
        install_scaled_look();
        return true;
    }
    return fonts_->rebuild_if_needed();
}

bool App::finish_supervisor(NamedThread& thread) {
    if (thread.wait_finished(services_.quit_waits.grace)) {
        return true;
    }
    const auto diagnostic = [this](std::string_view line) {
        if (services_.diagnostic) {
            services_.diagnostic(line);
        }
    };
    if (services_.abandon_server_waits) {
        diagnostic("kapanış: ses sunucusu yanıt vermiyor; beklenmeden çıkılıyor");
        services_.abandon_server_waits();
        if (thread.wait_finished(services_.quit_waits.after_abandon)) {
            return true;
        }
    }
    diagnostic("kapanış: denetleyici bitmedi; beklenmeden çıkılıyor");
    thread.detach();
    return false;
}

std::string App::choose_stored_or_default_microphone() {
    // The system's default is asked only when the stored name does not stand (gone, or a cable).
    const bool stored_mic_kept =
        stored_mic_ &&
        choose_microphone(stored_mic_, panel_.input_names, std::nullopt) == *stored_mic_;
    const std::optional<std::string> default_mic =
        !stored_mic_kept && services_.default_microphone_name ? services_.default_microphone_name()
                                                              : std::nullopt;
    return choose_microphone(stored_mic_, panel_.input_names, default_mic);
}

void App::choose_missing_devices() {
    if (!panel_.control || (!panel_.mic_name.empty() && !panel_.output_name.empty())) {
        return;
    }
    const std::uint64_t now = services_.now_ms ? services_.now_ms() : 0;
    if (last_device_retry_ms_ && now - *last_device_retry_ms_ < kDeviceRetryMs) {
        return;
    }
    last_device_retry_ms_ = now;
    std::vector<std::string> inputs = list_device_names(*services_.host, audio::Direction::Input);
    std::vector<std::string> cables = nalvoro::list_cable_outputs(*services_.host);
    if (inputs.empty() && cables.empty()) {
        return;
    }
    panel_.input_names = std::move(inputs);
    panel_.cable_names = std::move(cables);
    if (fonts_) {
        fonts_->require_texts(panel_.input_names);
        fonts_->require_texts(panel_.cable_names);
    }
    // The start-up rules once more, with the stored names.
    if (panel_.mic_name.empty() && !panel_.input_names.empty()) {
        panel_.mic_name = choose_stored_or_default_microphone();
        set_mic_name(*panel_.control, panel_.mic_name);
    }
    if (panel_.output_name.empty() && !panel_.cable_names.empty()) {
        panel_.output_name = choose_cable_output(stored_out_, panel_.cable_names);
        set_output_name(*panel_.control, panel_.output_name);
    }
}

void App::update(FrameContext& frame) {
    choose_missing_devices();
    step_.was_focused = panel_.was_focused;
    // Escape in an open list closes the list (the panel does that below) and nothing more.
    const bool list_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    const bool close = step_window(step_, window_,
                                   {.started_in_tray = started_in_tray_,
                                    .tray_present = tray_present_,
                                    .focused = frame.window_focused,
                                    .escape_pressed = frame.escape_pressed && !list_open,
                                    .quit_requested = panel_.control->quit_requested.load(
                                        std::memory_order_relaxed)});
    panel_.was_focused = step_.was_focused;
    if (close) {
        frame.close_requested = true;
    }
    draw_central_panel();
    frame.framework.request_repaint(kRepaintDelay);
}

void App::draw_central_panel() {
    ui::draw_panel_window(panel_, *this, scale_);
}

void App::save(SettingsStore& store) {
    // The saves run every few seconds also while the window is hidden and draws no frames. The
    // last one, on the way out, does not ask the sound system (a server that hangs would hold it).
    if (!panel_.control || !panel_.control->quit_requested.load(std::memory_order_relaxed)) {
        choose_missing_devices();
    }
    // No device chosen is never the user's choice: the stored one stays for a later start.
    store.set("mic", panel_.mic_name.empty() ? stored_mic_.value_or("") : panel_.mic_name);
    store.set("out", panel_.output_name.empty() ? stored_out_.value_or("") : panel_.output_name);
    if (panel_.control) {
        const auto flag = [](const std::atomic<bool>& value) {
            return std::string(value.load(std::memory_order_relaxed) ? "true" : "false");
        };
        store.set("on", flag(panel_.control->enabled));
        store.set("make_default", flag(panel_.control->make_default));
        store.set("preset", std::to_string(panel_.control->engine->preset_index.load(
                                std::memory_order_relaxed)));
    }
    store.set("lang", english_ui() ? "en" : "tr");
}

void App::hide_main_window() {
    if (window_.main_window != nullptr) {
        window_.main_window->hide();
    }
    // A hidden window has no focus, and a hidden window draws no frames to learn it: without this
    // the first frame after a second start showed it (unfocused) would count as a focus loss.
    panel_.was_focused = false;
    step_.hidden = window_.main_window != nullptr;
}

void App::refresh_tray(bool enabled) { nalvoro::refresh_tray(enabled); }

void App::open_donate_page() {
    if (services_.open_address) {
        services_.open_address(NALVORO_DONATE_URL);
    }
}

std::vector<std::string> App::list_input_names() {
    return list_device_names(*services_.host, audio::Direction::Input);
}

std::vector<std::string> App::list_cable_outputs() {
    return nalvoro::list_cable_outputs(*services_.host);
}

void App::write_voice_test_files() {
    const auto& engine = panel_.control->engine;
    const std::lock_guard lock(engine->recording_lock);
    write_voice_test_wavs(engine->recording);
}

ui::PlaybackView App::playback() const {
    if (!test_playback_ || !test_playback_->data) {
        return {};
    }
    return {.present = true,
            .position = test_playback_->data->position.load(std::memory_order_relaxed),
            .length = test_playback_->data->raw.size()};
}

std::expected<void, std::string> App::start_playback(bool play_processed) {
    const auto& engine = panel_.control->engine;
    VoiceTestRecording copy;
    {
        const std::lock_guard lock(engine->recording_lock);
        copy = engine->recording;
    }
    auto data = build_effect_previews(std::move(copy), engine, play_processed);
    auto stream = play_voice_test(*services_.host, data);
    if (!stream) {
        return std::unexpected(std::move(stream.error()));
    }
    test_playback_.reset();  // the old stream stops before the new one is kept
    test_playback_ = VoiceTestPlayback{.stream = std::move(*stream), .data = std::move(data)};
    return {};
}

void App::stop_playback() { test_playback_.reset(); }

void App::set_playback_processed(bool play_processed) {
    if (test_playback_ && test_playback_->data) {
        test_playback_->data->play_processed.store(play_processed, std::memory_order_relaxed);
    }
}

ui::Picture App::wordmark() const { return wordmark_; }

std::unique_ptr<App> create_app(CreationContext& context, bool started_in_tray,
                                AppServices services) {
    return std::make_unique<App>(context, started_in_tray, std::move(services));
}

std::vector<std::string> list_cable_outputs(audio::Host& host) {
    return keep_virtual_cables(list_device_names(host, audio::Direction::Output));
}

}  // namespace nalvoro
