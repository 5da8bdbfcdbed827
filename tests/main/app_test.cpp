/*
 * Checks the App shell in two parts: a table of cases for step_window, the per-frame rule that
 * places, hides or closes the main window, and a fixture that builds a whole App through
 * create_app with AppServices whose callbacks record what happens. The callbacks append to a
 * mutex-guarded events log, because the supervisor thread also writes there, while MemoryStore
 * keeps both the saved values and the order of the writes. The fixture's fields are set first, and
 * create() then copies them into the services, so a change made after create() reaches only the
 * callbacks that read the field through this. The tray slot and the UI language are process-wide,
 * so SetUp and TearDown reset them around each test.
 */
#include "main/app.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/fake/fake_audio.h"
#include "main/shell_fakes.h"
#include "platform/ui_language.h"
#include "support/diagnostic_capture.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace nalvoro {
namespace {

using namespace nalvoro::testing;
using Calls = std::vector<std::string>;

// ---------------------------------------------------------------- the window's state machine

TEST(StepWindow, PlacementHideAndQuit) {
    // One row of the table: the state before the call, the frame's input, whether a window exists,
    // the window calls expected, whether step_window asks to close, whether last_hide_ms takes the
    // clock, and the state after; in the rows the after-state is {startup_frames, was_focused,
    // hidden}, and hidden is false where it is left out.
    struct Case {
        const char* name;
        WindowStepState before;
        WindowStepInput input;
        bool window_present;
        Calls calls;
        bool close;
        bool stamped;  // last_hide_ms set to the clock
        WindowStepState after;
    };
    // The start-up count goes down by one on each call while it is above zero, window or not: 5
    // becomes 4 both in the first row and in the "no window at start-up" row; running and focused
    // have no start-up frames left.
    const WindowStepState first{.startup_frames = 5, .was_focused = false};
    const WindowStepState running{.startup_frames = 0, .was_focused = false};
    const WindowStepState focused{.startup_frames = 0, .was_focused = true};
    // In the "no window" row last_hide_ms is stamped even though no hide call can reach a window,
    // and in the rows where the shell had hidden the window (hidden true before), a frame first
    // places it and then hides it again if Escape is pressed.
    const std::vector<Case> cases = {
        {"first frame: placed", first, {.focused = true}, true, {"place 12"}, false, false, {4, true}},
        {"last start-up frame", {1, false}, {}, true, {"place 12"}, false, false, {0, false}},
        {"--tray with a tray, no focus: hidden, not stamped", first,
         {.started_in_tray = true, .tray_present = true}, true, {"hide"}, false, false, {4, false}},
        {"--tray with a tray after gaining the focus: placed", {3, true},
         {.started_in_tray = true, .tray_present = true, .focused = true}, true, {"place 12"},
         false, false, {2, true}},
        {"--tray without a tray: placed", first, {.started_in_tray = true}, true, {"place 12"},
         false, false, {4, false}},
        {"after start-up: left where it is", running, {.focused = true}, true, {}, false, false,
         {0, true}},
        {"quit closes, the frame goes on", focused,
         {.tray_present = true, .focused = true, .quit_requested = true}, true, {}, true, false,
         {0, true}},
        {"focus lost with a tray: hidden and stamped", focused, {.tray_present = true}, true,
         {"hide"}, false, true, {0, false, true}},
        {"focus lost without a tray: stays", focused, {}, true, {}, false, false, {0, false}},
        {"Escape with a tray, even unfocused", running,
         {.tray_present = true, .escape_pressed = true}, true, {"hide"}, false, true,
         {0, false, true}},
        {"Escape with a tray while focused", focused,
         {.tray_present = true, .focused = true, .escape_pressed = true}, true, {"hide"}, false,
         true, {0, false, true}},
        {"Escape without a tray: nothing", focused, {.focused = true, .escape_pressed = true},
         true, {}, false, false, {0, true}},
        {"focus gained: remembered", running, {.tray_present = true, .focused = true}, true, {},
         false, false, {0, true}},
        {"start-up placement then the hide of Escape", first,
         {.tray_present = true, .escape_pressed = true}, true, {"place 12", "hide"}, false, true,
         {4, false, true}},
        {"no window: stamped all the same", focused, {.tray_present = true}, false, {}, false,
         true, {0, false}},
        {"no window at start-up", first, {}, false, {}, false, false, {4, false}},
        {"shown again after the shell hid it: placed", {0, false, true}, {.focused = true}, true,
         {"place 12"}, false, false, {0, true, false}},
        {"shown again and Escape at once: placed, hidden again", {0, false, true},
         {.tray_present = true, .escape_pressed = true}, true, {"place 12", "hide"}, false, true,
         {0, false, true}},
    };
    // Each row gets its own RecordingWindow and ShellWindowState, so calls and stamps from one row
    // never reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWindow main_window;
        // last_hide_ms starts at 17 and the clock always answers 123456, so the check below tells
        // a stamp from no stamp; no framework is given.
        ShellWindowState window{.main_window = c.window_present ? &main_window : nullptr,
                                .last_hide_ms = 17,
                                .framework = nullptr,
                                .now_ms = [] { return std::uint64_t{123456}; }};
        // step_window changes the state in place, so it works on a copy and the table row stays as
        // written.
        WindowStepState state = c.before;
        // The boolean result of step_window is the close request; only the quit row expects true.
        EXPECT_EQ(step_window(state, window, c.input), c.close);
        EXPECT_EQ(main_window.calls, c.calls);
        EXPECT_EQ(window.last_hide_ms, c.stamped ? 123456u : 17u);
        EXPECT_EQ(state.startup_frames, c.after.startup_frames);
        EXPECT_EQ(state.was_focused, c.after.was_focused);
        EXPECT_EQ(state.hidden, c.after.hidden);
    }
}

// ---------------------------------------------------------------- construction, frames, save

class MemoryStore : public SettingsStore {
  public:
    // Looks up with a string_view, which the std::less<> comparator allows without building a
    // string; a missing key gives nullopt.
    std::optional<std::string> get(std::string_view key) const override {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    // Each write is recorded in order, repeats included, so a test can check the order in which
    // save writes; insert_or_assign replaces an earlier value.
    void set(std::string_view key, std::string value) override {
        order.emplace_back(key);
        values.insert_or_assign(std::string(key), std::move(value));
    }
    // std::less<> makes the map accept string_view keys for find.
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> order;
};

// Builds an App with recording services, a RecordingWindow and a RecordingFramework; tests set the
// fields first and then call create or create_drawn.
class AppTest : public ::testing::Test {
  protected:
    // Four inputs and four outputs are listed. The input named as the cable's output is the one
    // test 305 shows is refused as the microphone, and two outputs carry the cable's name. The
    // Headphones id is kept under the name speakers_output for the shutdown test.
    void SetUp() override {
        tray_state_slot().reset();
        audio->add_device(audio::Direction::Input, {"Virtual Mic", 1, 48000});
        audio->add_device(audio::Direction::Input, {"Built-in Audio", 2, 44100});
        audio->add_device(audio::Direction::Input, {"USB Headset", 1, 48000});
        audio->add_device(audio::Direction::Input,
                          {"CABLE Output (VB-Audio Virtual Cable)", 2, 48000});
        audio->add_device(audio::Direction::Output, {"Speakers", 2, 48000});
        audio->add_device(audio::Direction::Output, {"Spare (VB-Audio Virtual Cable)", 2, 48000});
        speakers_output = audio->add_device(audio::Direction::Output, {"Headphones", 2, 48000});
        audio->add_device(audio::Direction::Output,
                          {"CABLE Input (VB-Audio Virtual Cable)", 2, 48000});
    }
    // The App goes first, so its threads, tray and hotkey are gone before the process-wide slot
    // and the language are reset; the language goes back to English because several tests switch
    // it to Turkish.
    void TearDown() override {
        app.reset();
        tray_state_slot().reset();
        set_english_ui(true);
        if (ImGui::GetCurrentContext() != nullptr) {
            ImGui::DestroyContext();
        }
    }

    // Services are built anew at each create(); every callback captures this and writes to the
    // fixture.
    AppServices services() {
        return AppServices{
            .host = audio->make_host(),
            .default_microphone_name = [this] { return default_mic; },
            .restore_default_mic =
                [this](const std::string& selected) { log("restore with " + selected); },
            .abandon_server_waits =
                [this] {
                    // abandoned is atomic because the supervisor thread reads it through
                    // still_hanging.
                    log("abandon");
                    abandoned = true;
                },
            .quit_waits = quit_waits,
            .end_process_now = [this] { log("end process"); },
            .system_language = [this] { return system_language; },
            .now_ms = [this] { return clock_ms; },
            .start_supervisor =
                [this](std::shared_ptr<ControlBlock> control)
                -> std::expected<NamedThread, std::string> {
                // The control block is kept so a test can check that the App hands its own block
                // to the supervisor.
                started_with = control;
                // The thread polls every millisecond until a quit is asked for and no configured
                // hang holds it.
                return NamedThread::spawn("supervisor", [this, control]() {
                    while (!control->quit_requested || still_hanging()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    // The failure flag is read before the log call, so nothing of the fixture is
                    // touched after that line even when the thread throws.
                    const bool fails = supervisor_fails;
                    log("supervisor ends");  // the last touch of the fixture
                    if (fails) {
                        // The exception leaves the thread; the shutdown test catches its report
                        // with DiagnosticCapture and expects the default microphone to be
                        // restored.
                        throw std::runtime_error("controller crashed");
                    }
                });
            },
            .tray = {.create_tray = [this](TraySetup)
                         -> std::expected<std::unique_ptr<Tray>, std::string> {
                         // With tray_error set, creation fails with that text, which the App
                         // reports as a "tray: " line (test 386).
                         if (tray_error) {
                             return std::unexpected(*tray_error);
                         }
                         return std::make_unique<SilentTray>();
                     },
                     .register_hotkey = [this](std::function<void()>)
                         -> std::expected<std::unique_ptr<GlobalHotkey>, std::string> {
                         if (hotkey_error) {
                             return std::unexpected(*hotkey_error);
                         }
                         // The hotkey logs "hotkey destroyed" when it is destroyed, which lets the
                         // shutdown tests see where it falls in the order.
                         return std::make_unique<NotingHotkey>([this] { log("hotkey destroyed"); });
                     }},
            .watch_end_signals = {},
            .open_address = [this](std::string_view address) { opened.emplace_back(address); },
            .diagnostic = [this](std::string_view line) { lines.emplace_back(line); },
            .font_options = {.system_fallback = false},
        };
    }

    // in_tray stands for a "--tray" start; a null settings store makes the App take defaults and
    // the system's answers.
    void create(bool in_tray, SettingsStore* settings, ImGuiContext* ui = nullptr) {
        CreationContext context{.ui = ui, .settings = settings, .window = &window,
                                .framework = framework};
        app = create_app(context, in_tray, services());
    }

    // The App in an ImGui context of the panel's size, with the font atlas built, ready to draw.
    void create_drawn() {
        // The size is the panel's own; IniFilename is null so ImGui writes no ini file, and the
        // atlas is built after create_app so that it holds the fonts the App added.
        ui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(380, 518);
        io.IniFilename = nullptr;
        create(false, nullptr, ui);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }

    // One frame of the App; true when it asks for the window to close.
    bool frame(bool focused) {
        // ImGui's NewFrame needs a positive DeltaTime, so each frame counts as 1/30 s.
        ImGui::GetIO().DeltaTime = 1.0f / 30.0f;
        ImGui::NewFrame();
        // close_requested is read back from the context after update, which sets it.
        FrameContext context{.ui = ui, .window_focused = focused, .framework = framework};
        app->update(context);
        ImGui::EndFrame();
        return context.close_requested;
    }

    // Locked because the supervisor thread logs too, and it can outlive a shutdown.
    void log(std::string event) {
        const std::lock_guard lock(log_mutex);
        events.push_back(std::move(event));
    }

    std::shared_ptr<audio::FakeAudio> audio = audio::FakeAudio::create();
    audio::FakeDeviceId speakers_output{};
    std::optional<std::string> default_mic = "USB Headset";
    std::uint16_t system_language = 0x0409;
    // 5000 ms is the clock every test starts from; test 451 reads it back as the hide stamp.
    std::uint64_t clock_ms = 5000;
    std::optional<std::string> tray_error;
    std::optional<std::string> hotkey_error;
    bool supervisor_fails = false;
    // A controller held up past the quit: by a server that hangs (until the waits are abandoned),
    // or by something nothing can cut short (until the test releases it).
    enum class Hang { no, until_abandoned, until_released };
    // Read by the supervisor thread without a lock, so it is set only before create starts that
    // thread.
    Hang supervisor_hangs = Hang::no;
    std::atomic<bool> abandoned{false};
    std::atomic<bool> released{false};
    // Keeps the supervisor looping after the quit: until_abandoned until abandon_server_waits
    // runs, until_released until the test sets released.
    bool still_hanging() const {
        return (supervisor_hangs == Hang::until_abandoned && !abandoned) ||
               (supervisor_hangs == Hang::until_released && !released);
    }
    // Default bounds unless a test sets its own before create, which copies them into the
    // services.
    QuitWaits quit_waits;
    std::shared_ptr<ControlBlock> started_with;
    RecordingWindow window;
    RecordingFramework framework;
    ImGuiContext* ui = nullptr;
    std::unique_ptr<App> app;
    std::vector<std::string> lines;
    std::vector<std::string> opened;
    std::mutex log_mutex;
    std::vector<std::string> events;
};

// "True" with a capital is not read as true: make_default comes out false, though it is true with
// no store; "+2" gives preset 2, and "lang" "tr" wins over the system language.
TEST_F(AppTest, StoredSettingsChooseTheStartingState) {
    MemoryStore store;
    store.values = {{"mic", "Built-in Audio"}, {"out", "Spare (VB-Audio Virtual Cable)"},
                    {"on", "false"}, {"make_default", "True"}, {"preset", "+2"},
                    {"lang", "tr"}};
    system_language = 0x0409;
    create(false, &store);

    // The same shared control block that start_supervisor received.
    const auto& control = app->control();
    ASSERT_TRUE(control);
    EXPECT_EQ(started_with, control);
    EXPECT_FALSE(control->enabled);
    EXPECT_FALSE(control->make_default);
    EXPECT_EQ(control->engine->preset_index, 2u);
    EXPECT_FALSE(english_ui());
    {
        // The chosen names are read under selection_lock, which guards them against the supervisor
        // thread.
        const std::lock_guard lock(control->selection_lock);
        EXPECT_EQ(control->mic_name, "Built-in Audio");
        EXPECT_EQ(control->output_name, "Spare (VB-Audio Virtual Cable)");
    }
    EXPECT_EQ(app->panel().mic_name, "Built-in Audio");
    EXPECT_EQ(app->panel().output_name, "Spare (VB-Audio Virtual Cable)");
    // All four inputs are listed, cable included, while cable_names keeps only the two cable
    // outputs, in the order they were added.
    EXPECT_EQ(app->panel().input_names.size(), 4u);
    EXPECT_EQ(app->panel().cable_names,
              (std::vector<std::string>{"Spare (VB-Audio Virtual Cable)",
                                        "CABLE Input (VB-Audio Virtual Cable)"}));
    EXPECT_TRUE(app->tray_present());
    EXPECT_TRUE(app->hotkey_registered());
    EXPECT_TRUE(app->supervisor_running());
    EXPECT_TRUE(lines.empty());
    // "round" is the only window call of a start that is not in the tray.
    EXPECT_EQ(window.calls, Calls{"round"});
}

TEST_F(AppTest, WithoutAStoreTheDefaultsAndTheSystemDecide) {
    // With no store, the system language decides; this value makes the UI non-English.
    system_language = 0x041F;
    create(false, nullptr);
    const auto& control = app->control();
    EXPECT_TRUE(control->enabled);
    EXPECT_TRUE(control->make_default);
    EXPECT_EQ(control->engine->preset_index, 0u);
    EXPECT_FALSE(english_ui());
    EXPECT_EQ(app->panel().mic_name, "USB Headset");  // the acceptable default microphone
    // With no stored output, the "CABLE Input" output is taken rather than the other cable output
    // or the speakers.
    EXPECT_EQ(app->panel().output_name, "CABLE Input (VB-Audio Virtual Cable)");
}

// A stored microphone that is the cable's own output is replaced by the system's default
// microphone, in the panel and in the control block alike.
TEST_F(AppTest, AStoredCableIsNotTheMicrophoneTheSystemDefaultIs) {
    MemoryStore store;
    store.values = {{"mic", "CABLE Output (VB-Audio Virtual Cable)"}};
    create(false, &store);
    EXPECT_EQ(app->panel().mic_name, "USB Headset");
    const std::lock_guard lock(app->control()->selection_lock);
    EXPECT_EQ(app->control()->mic_name, "USB Headset");
}

// A start before the sound system is ready (a login that starts the program) finds no device.
// The stored choice is not lost at the next save, and is taken once the devices are there; the
// saves drive that also while the window is hidden and draws no frames.
TEST_F(AppTest, AStartWithoutDevicesKeepsTheStoredChoiceAndTakesItOnceTheDevicesAppear) {
    // Both lists fail at creation, so no device is known and the panel names are empty.
    MemoryStore store;
    store.values = {{"mic", "Built-in Audio"}, {"out", "Spare (VB-Audio Virtual Cable)"}};
    audio->fail_listing(audio::Direction::Input, "Connection refused");
    audio->fail_listing(audio::Direction::Output, "Connection refused");
    create(false, &store);
    EXPECT_EQ(app->panel().mic_name, "");
    EXPECT_EQ(app->panel().output_name, "");
    // A save while nothing is listed still writes the stored names rather than empty ones.
    app->save(store);
    EXPECT_EQ(store.values["mic"], "Built-in Audio");
    EXPECT_EQ(store.values["out"], "Spare (VB-Audio Virtual Cable)");

    audio->fail_listing(audio::Direction::Input, std::nullopt);
    audio->fail_listing(audio::Direction::Output, std::nullopt);
    clock_ms += 1000;  // the lists are not read again at every save
    // Traced: created at 5000, a save at 6000 does not list again, a save at 7000 does and takes
    // the stored choice.
    app->save(store);
    EXPECT_EQ(app->panel().mic_name, "");
    clock_ms += 1000;
    app->save(store);
    EXPECT_EQ(app->panel().mic_name, "Built-in Audio");
    EXPECT_EQ(app->panel().output_name, "Spare (VB-Audio Virtual Cable)");
    EXPECT_EQ(app->panel().input_names.size(), 4u);
    EXPECT_EQ(app->panel().cable_names.size(), 2u);
    {
        const std::lock_guard lock(app->control()->selection_lock);
        EXPECT_EQ(app->control()->mic_name, "Built-in Audio");
        EXPECT_EQ(app->control()->output_name, "Spare (VB-Audio Virtual Cable)");
    }
    EXPECT_EQ(store.values["mic"], "Built-in Audio");
}

// The last save, on the way out, does not read the device lists (a sound server that hangs
// would hold the quit for its time limit on each); the stored choice is saved unchanged.
TEST_F(AppTest, TheSaveOfAQuitDoesNotAskTheSoundSystem) {
    // The devices fail at start and come back 5000 ms later, long enough for a listing in the test
    // above; only the quit flag keeps this save from listing.
    MemoryStore store;
    store.values = {{"mic", "Built-in Audio"}, {"out", "Spare (VB-Audio Virtual Cable)"}};
    audio->fail_listing(audio::Direction::Input, "Connection refused");
    audio->fail_listing(audio::Direction::Output, "Connection refused");
    create(false, &store);
    audio->fail_listing(audio::Direction::Input, std::nullopt);
    audio->fail_listing(audio::Direction::Output, std::nullopt);
    clock_ms += 5000;
    // Setting quit_requested directly is enough for save to treat itself as the last one.
    app->control()->quit_requested = true;
    app->save(store);
    EXPECT_TRUE(app->panel().input_names.empty());
    EXPECT_EQ(app->panel().mic_name, "");
    EXPECT_EQ(store.values["mic"], "Built-in Audio");
    EXPECT_EQ(store.values["out"], "Spare (VB-Audio Virtual Cable)");
}

// Without a stored choice, the devices that appear later are chosen by the start-up rules.
TEST_F(AppTest, AStartWithoutDevicesAndNothingStoredChoosesByTheRulesLater) {
    audio->fail_listing(audio::Direction::Input, "Connection refused");
    audio->fail_listing(audio::Direction::Output, "Connection refused");
    create(false, nullptr);
    audio->fail_listing(audio::Direction::Input, std::nullopt);
    audio->fail_listing(audio::Direction::Output, std::nullopt);
    MemoryStore store;
    // Even with the clock unchanged since creation, this first save reads the lists and picks by
    // the start-up rules.
    app->save(store);
    EXPECT_EQ(app->panel().mic_name, "USB Headset");  // the acceptable default microphone
    EXPECT_EQ(app->panel().output_name, "CABLE Input (VB-Audio Virtual Cable)");
    EXPECT_EQ(store.values["mic"], "USB Headset");
}

// Both failures are reported with their own prefix, and the App runs on without a tray or a
// hotkey.
TEST_F(AppTest, TrayAndShortcutFailuresAreReportedAndTheProgramGoesOn) {
    tray_error = "no StatusNotifierWatcher on the session bus";
    hotkey_error = "Ctrl+Alt+N is taken";
    window.shown = false;  // created hidden for "--tray"
    create(true, nullptr);
    // Each line is the failure's text after a prefix naming what failed.
    EXPECT_EQ(lines, (std::vector<std::string>{"tray: no StatusNotifierWatcher on the session bus",
                                               "kısayol: Ctrl+Alt+N is taken"}));
    EXPECT_FALSE(app->tray_present());
    EXPECT_FALSE(app->hotkey_registered());
    // Nothing else could show it again: "--tray" without a tray starts shown.
    EXPECT_TRUE(window.shown);
}

// A "--tray" start that gets a tray stays hidden, yet it is placed once at creation.
TEST_F(AppTest, TrayStartWithATrayStaysHiddenUntilShown) {
    ImGuiContext* ui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(380, 518);
    create(true, nullptr, ui);
    EXPECT_TRUE(app->tray_present());
    EXPECT_FALSE(window.shown);
    EXPECT_EQ(window.calls, (Calls{"round", "place 12"}));

    // Shown later (tray click, second start) without the focus: the first frame keeps it shown.
    window.shown = true;
    window.calls.clear();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // The atlas has to be built before NewFrame.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::NewFrame();
    FrameContext context{.ui = ui, .window_focused = false, .framework = framework};
    app->update(context);
    ImGui::EndFrame();
    EXPECT_TRUE(window.shown);
    // No placement and no hide, though the frame is unfocused: the window that was shown stays as
    // it is.
    EXPECT_EQ(window.calls, Calls{});
}

// save writes six keys in a fixed order; booleans are written as lower case words and the language
// as "tr" or "en".
TEST_F(AppTest, SaveWritesTheSixKeysInOrderAndForm) {
    create(false, nullptr);
    app->control()->enabled = false;
    app->control()->make_default = true;
    app->control()->engine->preset_index = 3;
    // Process-wide; TearDown sets it back to English.
    set_english_ui(false);
    MemoryStore store;
    app->save(store);
    EXPECT_EQ(store.order, (Calls{"mic", "out", "on", "make_default", "preset", "lang"}));
    EXPECT_EQ(store.values, (std::map<std::string, std::string, std::less<>>{
                                {"mic", "USB Headset"},
                                {"out", "CABLE Input (VB-Audio Virtual Cable)"},
                                {"on", "false"},
                                {"make_default", "true"},
                                {"preset", "3"},
                                {"lang", "tr"}}));
    set_english_ui(true);
    app->save(store);
    EXPECT_EQ(store.values["lang"], "en");
    EXPECT_EQ(app->auto_save_interval(), std::chrono::seconds(3));
}

// The first five frames place the window, every frame asks for a repaint, losing the focus with a
// tray hides it, and a quit asks to close.
TEST_F(AppTest, FramesPlaceRepaintAndCloseOnQuit) {
    create_drawn();
    window.calls.clear();

    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(frame(true));
    }
    EXPECT_EQ(window.calls, Calls(5, "place 12"));  // the first five frames only
    // Each of the six frames asks for a repaint kRepaintDelay later.
    EXPECT_EQ(framework.repaints, std::vector<std::chrono::milliseconds>(6, kRepaintDelay));
    frame(false);  // focus lost, with a tray
    EXPECT_EQ(window.calls.back(), "hide");
    // The hide stamp is the fixture's clock, 5000.
    EXPECT_EQ(app->window_state().last_hide_ms, 5000u);

    // Asked for directly on the control block, as the supervisor or tray would.
    app->control()->quit_requested = true;
    EXPECT_TRUE(frame(false));
    EXPECT_TRUE(frame(false));  // asked again until the window has closed
}

// A new display scale makes refresh_fonts rebuild fonts, style and the wordmark once, and report
// true only on the call that rebuilt them.
TEST_F(AppTest, ANewDisplayScaleRebuildsTheLookBeforeTheNextFrame) {
    create_drawn();
    frame(true);
    // One upload per wordmark rendering; the first frame makes one.
    const std::vector<int> first_wordmark = framework.uploads;
    ASSERT_EQ(first_wordmark.size(), 1u);
    EXPECT_FALSE(app->refresh_fonts());  // nothing new

    // Windows moved the window to 150 % (WM_DPICHANGED) and resized it.
    framework.scale = 1.5f;
    // 570 x 777 is the 380 x 518 panel times 1.5.
    ImGui::GetIO().DisplaySize = ImVec2(570, 777);
    EXPECT_TRUE(app->refresh_fonts());  // the atlas is new: the framework uploads it
    ASSERT_NE(ui::current_fonts(), nullptr);
    EXPECT_FLOAT_EQ(ui::current_fonts()->display_scale(), 1.5f);
    // 12 is 8 at a scale of 1.5, and pt(10) gives 15 the same way.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 12.0f);
    EXPECT_FLOAT_EQ(ui::pt(10.0f), 15.0f);
    ASSERT_EQ(framework.uploads.size(), 2u);  // the wordmark rendering for 2x displays
    // The 2x rendering is uploaded with a larger value than the first.
    EXPECT_GT(framework.uploads[1], first_wordmark[0]);
    EXPECT_FALSE(app->refresh_fonts());
    EXPECT_FALSE(frame(true));

    // Back to 100 %.
    framework.scale = 1.0f;
    EXPECT_TRUE(app->refresh_fonts());
    EXPECT_FLOAT_EQ(ui::pt(10.0f), 10.0f);
    // Back at 1.0, the upload has the first rendering's value again.
    EXPECT_EQ(framework.uploads.back(), first_wordmark[0]);
}

TEST_F(AppTest, EscapeInAnOpenListClosesTheListButDoesNotHideThePanel) {
    ImGuiContext* ui = ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(380, 518);
    create(false, nullptr, ui);
    // Opens a popup named "list" after update, so the next frame's update sees it open when Escape
    // arrives.
    const auto frame = [&](bool escape, bool open_a_list) {
        ImGui::NewFrame();
        FrameContext context{
            .ui = ui, .window_focused = true, .escape_pressed = escape, .framework = framework};
        app->update(context);
        if (open_a_list) {
            ImGui::OpenPopup("list");  // as a device box does on a click
        }
        ImGui::EndFrame();
    };
    // Six frames take the App past the start-up placement, so placement calls do not mix with the
    // hides counted below.
    for (int i = 0; i < 6; ++i) {
        frame(false, false);
    }
    frame(false, true);
    window.calls.clear();
    frame(true, false);
    EXPECT_EQ(std::ranges::count(window.calls, "hide"), 0);
    // Closes every open popup, so the next Escape reaches the panel.
    ImGui::ClosePopupToLevel(0, false);
    frame(true, false);  // no list open: Escape hides to the tray
    EXPECT_EQ(std::ranges::count(window.calls, "hide"), 1);
}

TEST_F(AppTest, AWindowHiddenByThePanelIsNotHiddenAgainWhenShownWithoutFocus) {
    create_drawn();
    window.shown = true;
    for (int i = 0; i < 5; ++i) {
        frame(true);  // past the start-up placement
    }
    app->hide_main_window();  // the panel's minimize button; no frames while hidden
    EXPECT_FALSE(window.shown);
    window.shown = true;  // a second start maps it again, without giving it the focus
    window.calls.clear();
    // The App's own hide left the hidden mark, as in the table's "shown again after the shell hid
    // it" row, so this unfocused frame places the window instead of hiding it.
    frame(false);
    EXPECT_TRUE(window.shown);
    // ... and the window goes back to its corner, wherever the screen has it now.
    EXPECT_EQ(std::ranges::count(window.calls, "place 12"), 1);
    // The mark is cleared once the window is placed, so the next unfocused frame neither places
    // nor hides it.
    frame(false);
    EXPECT_EQ(std::ranges::count(window.calls, "place 12"), 1);
    EXPECT_EQ(std::ranges::count(window.calls, "hide"), 0);
}

TEST_F(AppTest, ShutdownRestoresAfterAFailedSupervisorThenDropsTheHotKeyAndThePlayback) {
    supervisor_fails = true;
    // Playback then goes to the Headphones device, whose stream the lambda below looks for.
    audio->set_default_output(speakers_output);
    create(false, nullptr);
    ASSERT_TRUE(app->start_playback(true).has_value());
    ASSERT_TRUE(app->playback().present);
    // Tells whether the Headphones stream has been released; false when there is no such stream.
    const auto playback_released = [this] {
        for (const auto& stream : audio->streams()) {
            if (stream.device_name == "Headphones") {
                return stream.released;
            }
        }
        return false;
    };
    EXPECT_FALSE(playback_released());

    {
        DiagnosticCapture diagnostics;  // the thread's failure is reported there
        app->shutdown();
    }
    // The failed supervisor ends first, then the default microphone is restored with the selected
    // "USB Headset", then the hotkey is destroyed.
    EXPECT_EQ(events,
              (Calls{"supervisor ends", "restore with USB Headset", "hotkey destroyed"}));
    EXPECT_TRUE(playback_released());
    EXPECT_FALSE(app->control());
    // No GlobalHotkey may remain among the framework's event sources after shutdown.
    EXPECT_TRUE(framework.sources.empty() ||
                std::ranges::none_of(framework.sources, [](EventSource* s) {
                    return dynamic_cast<GlobalHotkey*>(s) != nullptr;
                }));
}

// After a supervisor that ends normally there is no restore, and a second shutdown logs nothing
// more.
TEST_F(AppTest, ShutdownAfterANormalEndDoesNotRestoreItself) {
    create(false, nullptr);
    app->shutdown();
    EXPECT_EQ(events, (Calls{"supervisor ends", "hotkey destroyed"}));
    app->shutdown();  // once only
    EXPECT_EQ(events.size(), 2u);
}

// A quit waits for the controller's last cycle only so long: past the grace the sound server's
// waits are abandoned (the controller then ends at once), and a controller that still does not end
// is left behind and the process ended at once (the test's stand-in only notes it); the App says
// why.
TEST_F(AppTest, AQuitDoesNotWaitLongerThanItsBoundsForTheController) {
    // One row per hang: the events and diagnostic lines that shutdown is expected to produce.
    struct Case {
        Hang hang;
        Calls events;
        std::vector<std::string> lines;
    };
    const std::string abandoning = "kapanış: ses sunucusu yanıt vermiyor; beklenmeden çıkılıyor";
    const std::string leaving = "kapanış: denetleyici bitmedi; beklenmeden çıkılıyor";
    const Case cases[] = {
        {Hang::no, {"supervisor ends", "hotkey destroyed"}, {}},
        {Hang::until_abandoned,
         {"abandon", "supervisor ends", "hotkey destroyed"},
         {abandoning}},
        {Hang::until_released,
         {"abandon", "end process", "hotkey destroyed"},
         {abandoning, leaving}},
    };
    // 100 ms bounds keep each case short: the grace before abandoning, then the wait after it.
    quit_waits = {.grace = std::chrono::milliseconds(100),
                  .after_abandon = std::chrono::milliseconds(100)};
    // Each case clears the flags and the logs and builds a new App; the previous one was reset at
    // the end of its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.hang));
        supervisor_hangs = c.hang;
        abandoned = false;
        released = false;
        events.clear();
        lines.clear();
        create(false, nullptr);
        // With until_released, shutdown returns after "end process" while the supervisor thread is
        // still running.
        app->shutdown();
        {
            // Under the lock, since a thread left behind may still write to events.
            const std::lock_guard lock(log_mutex);
            EXPECT_EQ(events, c.events);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_FALSE(app->control());
        // The one left behind ends once released, before the fixture goes.
        released = true;
        // Polls every millisecond for up to 5 s until the released thread has logged its end
        // exactly once.
        EXPECT_TRUE(eventually(
            [this] {
                const std::lock_guard lock(log_mutex);
                return std::ranges::count(events, "supervisor ends") == 1;
            },
            std::chrono::seconds(5), std::chrono::milliseconds(1)));
        // Dropped before the next case builds another App.
        app.reset();
    }
}

// The panel writes a finished take in its next main-page frame; a quit before that frame (from
// the settings page, or from the tray while hidden) writes it on the way out instead.
TEST_F(AppTest, ATakeThatEndedBeforeTheNextMainPageFrameIsWrittenAtQuit) {
    // The data root points into a temporary folder, where the take's files are looked for.
    const TempFolder data;
    const ScopedDataRoot root(data.path());
    create_drawn();
    const auto& engine = app->control()->engine;
    // One frame with the take running lets the main page see it before the samples are filled in.
    engine->recording_active = true;
    frame(true);  // the main page sees the take running
    {
        const std::lock_guard lock(engine->recording_lock);
        // 4800 samples of each signal, raw and cleaned, with distinct constant values.
        engine->recording.raw.assign(4800, 0.25f);
        engine->recording.clean.assign(4800, 0.125f);
    }
    engine->recording_active = false;  // the 20 s limit, with no main-page frame after it

    // No main-page frame has run since the take ended, so shutdown is what writes both WAV files.
    app->shutdown();
    const auto folder = data.path() / "Nalvoro";
    EXPECT_TRUE(std::filesystem::exists(folder / "ses-testi-ham.wav"));
    EXPECT_TRUE(std::filesystem::exists(folder / "ses-testi-temiz.wav"));
}

// The page opened is expected to be an https address, and only one.
TEST_F(AppTest, TheDonationLinkOpensTheConfiguredPage) {
    create(false, nullptr);
    app->open_donate_page();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("https://")) << opened[0];
}

}  // namespace
}  // namespace nalvoro
