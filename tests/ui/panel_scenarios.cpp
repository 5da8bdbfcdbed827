#include "panel_scenarios.h"

#include <array>

namespace nalvoro::ui::testing {
namespace {

constexpr std::size_t samples_of(double seconds) {
    return static_cast<std::size_t>(seconds * 48000.0 + 0.5);
}

void running(PanelFixture& f) {
    f.control().enabled = true;
    f.control().pipeline_running = true;
    f.engine->input_level = 0.05f;
    f.engine->output_level = kScenarioOutputLevel;
}

void take_of(PanelFixture& f, double seconds) {
    f.engine->recording.raw.assign(samples_of(seconds), 0.0f);
    f.engine->recording.clean.assign(samples_of(seconds), 0.0f);
}

void no_cable(PanelFixture& f) {
    f.state.cable_names.clear();
    f.state.output_name.clear();
    f.control().output_name.clear();
}

const std::array kScenarios = {
    PanelScenario{"main-off", "main page, noise cancellation off",
                  // The level the last pipeline left behind: no running pipeline shows it.
                  [](PanelFixture& f) { f.engine->output_level = kScenarioOutputLevel; }, ""},
    PanelScenario{"main-starting", "main page, switched on, pipeline not yet running",
                  [](PanelFixture& f) { f.control().enabled = true; }, ""},
    PanelScenario{"main-active", "main page, running, voice at -20 dBFS",
                  [](PanelFixture& f) { running(f); }, ""},
    PanelScenario{"main-stopping", "main page, switched off, the pipeline not yet stopped",
                  [](PanelFixture& f) { running(f); }, "enable_switch"},
    PanelScenario{"main-no-sound", "main page, running, microphone silent for more than 3 s",
                  [](PanelFixture& f) {
                      running(f);
                      f.engine->input_level = 0.0f;
                      f.engine->output_level = 0.0f;
                  },
                  ""},
    PanelScenario{"main-failure", "main page, a long failure text wrapping",
                  [](PanelFixture& f) {
                      f.control().enabled = true;
                      f.control().status_text =
                          "Model failed to load: the session could not be created from the "
                          "embedded model (out of memory)";
                  },
                  ""},
    PanelScenario{"main-no-cable", "main page without a virtual cable",
                  [](PanelFixture& f) {
                      f.control().enabled = true;
                      no_cable(f);
                  },
                  ""},
    PanelScenario{"main-mic-combo-open", "main page, the microphone list open",
                  [](PanelFixture& f) {
                      running(f);
                      f.state.input_names = {"Built-in Microphone (Realtek Audio)",
                                             "USB Headset Microphone (Jabra Evolve 40)",
                                             "CABLE Output (VB-Audio Virtual Cable)",
                                             "Webcam C920 Microphone (Logitech)"};
                      f.state.mic_name = "USB Headset Microphone (Jabra Evolve 40)";
                  },
                  "mic_combo"},
    PanelScenario{"voice-recording", "voice test recording, 12.4 s",
                  [](PanelFixture& f) {
                      running(f);
                      f.engine->recording_active = true;
                      take_of(f, 12.4);
                  },
                  ""},
    PanelScenario{"voice-playing", "voice test playing at 60 %",
                  [](PanelFixture& f) {
                      running(f);
                      take_of(f, 8.0);
                      f.host.view = {true, samples_of(4.8), samples_of(8.0)};
                  },
                  ""},
    PanelScenario{"settings", "settings page",
                  [](PanelFixture& f) {
                      f.control().enabled = true;
                      f.control().make_default = true;
                      f.state.settings_open = true;
                  },
                  ""},
    PanelScenario{"main-long-texts", "main page, a long microphone name, a long failure cut short",
                  [](PanelFixture& f) {
                      f.control().enabled = true;
                      f.state.input_names = {
                          "Mikrofon Dizisi (Realtek(R) High Definition Audio) — Dahili Mikrofon"};
                      f.state.mic_name = f.state.input_names[0];
                      f.control().status_text =
                          "Varsayılan mikrofon değiştirilmedi: önceki mikrofon kaydedilemedi "
                          "(C:\\Users\\Kullanıcı\\AppData\\Roaming\\Nalvoro\\prev_mic.txt: "
                          "Erişim engellendi.) — yeniden deneniyor…";
                  },
                  ""},
    PanelScenario{"settings-no-cable", "settings page, cable output card without a cable",
                  [](PanelFixture& f) {
                      f.state.settings_open = true;
                      no_cable(f);
                  },
                  ""},
    PanelScenario{"settings-many-cables",
                  "settings page, five cables, the list open on the chosen one",
                  [](PanelFixture& f) {
                      f.state.settings_open = true;
                      f.state.cable_names = {"CABLE Input (VB-Audio Virtual Cable)",
                                             "CABLE-A Input (VB-Audio Virtual Cable A)",
                                             "CABLE-B Input (VB-Audio Virtual Cable B)",
                                             "Hoparlör (Nalvoro Kablo) — ikinci kablo, uzun adıyla",
                                             "Voicemeeter Input (VB-Audio Voicemeeter VAIO)"};
                      f.state.output_name = f.state.cable_names[3];
                  },
                  "output_combo"},
};

}  // namespace

std::span<const PanelScenario> panel_scenarios() {
    return kScenarios;
}

const PanelScenario* find_panel_scenario(std::string_view name) {
    for (const PanelScenario& scenario : kScenarios) {
        if (scenario.name == name) {
            return &scenario;
        }
    }
    return nullptr;
}

void run_panel_scenario(const PanelScenario& scenario, PanelFixture& fixture,
                        HeadlessPanel& panel) {
    scenario.prepare(fixture);
    // Half a second of frames: the switches' glides (0.15 s), the meter and the halo settle.
    for (int i = 0; i < 30; ++i) {
        panel.frame();
        fixture.host.clock_ms += 16;
    }
    if (!scenario.click.empty() && panel.click(std::string(scenario.click))) {
        panel.frame();
    }
}

}  // namespace nalvoro::ui::testing
