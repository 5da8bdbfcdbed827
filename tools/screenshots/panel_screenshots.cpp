// nalvoro-panel-screenshots: renders the real panel for its named scenarios (fake shared blocks,
// fake host) into PNGs, in Turkish and English, and prints where each control was placed.
//
//   nalvoro-panel-screenshots [--out DIR] [--scale S] [--layout | --layout-only] [SCENARIO...]
//
// Without scenario names it renders all of them; a scenario with a click is pictured once the
// panel has settled after it, the pointer gone. Needs an X display (Xvfb will do). --layout
// prints "scenario language control x y" lines (the control's centre in pixels of the panel)
// instead of only the file names; --layout-only prints them without rendering (no display
// needed). Scripts use them to find what to click in the real program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/ui_language.h"
#include "tools/screenshots/panel_scene.h"

namespace {

using nalvoro::ui::testing::PanelScenario;

using Items = std::map<std::string, ImRect>;

void print_layout(const PanelScenario& scenario, const char* language, const Items& items) {
    for (const auto& [name, rect] : items) {
        const ImVec2 c = rect.GetCenter();
        std::printf("%s %s %s %d %d\n", std::string(scenario.name).c_str(), language, name.c_str(),
                    static_cast<int>(c.x), static_cast<int>(c.y));
    }
}

// The controls' places without rendering: the headless panel alone.
Items layout_of(const PanelScenario& scenario, bool english, float scale) {
    const bool saved = nalvoro::english_ui();
    nalvoro::set_english_ui(english);
    Items items;
    {
        nalvoro::ui::testing::PanelFixture fixture;
        nalvoro::ui::testing::HeadlessPanel panel(fixture, scale);
        nalvoro::ui::testing::run_panel_scenario(scenario, fixture, panel);
        items = fixture.host.items;
    }
    nalvoro::set_english_ui(saved);
    return items;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: nalvoro-panel-screenshots [--out DIR] [--scale S] [--layout | --layout-only] "
        "[SCENARIO...]\nscenarios:\n");
    for (const PanelScenario& s : nalvoro::ui::testing::panel_scenarios()) {
        std::fprintf(stderr, "  %-22s %s\n", std::string(s.name).c_str(),
                     std::string(s.description).c_str());
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path out = "docs/screenshots";
    float scale = 1.0f;
    bool layout = false;
    bool layout_only = false;
    std::vector<const PanelScenario*> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--scale" && i + 1 < argc) {
            scale = std::strtof(argv[++i], nullptr);
            if (!(scale >= 0.5f && scale <= 4.0f))
                return usage();
        } else if (arg == "--layout") {
            layout = true;
        } else if (arg == "--layout-only") {
            layout_only = true;
        } else if (const PanelScenario* s = nalvoro::ui::testing::find_panel_scenario(arg)) {
            chosen.push_back(s);
        } else {
            std::fprintf(stderr, "nalvoro-panel-screenshots: unknown argument '%s'\n", arg.c_str());
            return usage();
        }
    }
    if (chosen.empty()) {
        for (const PanelScenario& s : nalvoro::ui::testing::panel_scenarios())
            chosen.push_back(&s);
    }
    if (layout_only) {
        for (const PanelScenario* scenario : chosen) {
            for (const bool english : {false, true}) {
                print_layout(*scenario, english ? "en" : "tr",
                             layout_of(*scenario, english, scale));
            }
        }
        return 0;
    }
    auto renderer = nalvoro::screenshots::Renderer::open();
    if (!renderer) {
        std::fprintf(stderr, "nalvoro-panel-screenshots: %s\n", renderer.error().c_str());
        return 1;
    }
    std::error_code error;
    std::filesystem::create_directories(out, error);
    int failures = 0;
    for (const PanelScenario* scenario : chosen) {
        for (const bool english : {false, true}) {
            const char* language = english ? "en" : "tr";
            const auto shot = nalvoro::screenshots::shoot_panel(
                **renderer, *scenario, english, scale, nalvoro::screenshots::AfterClick::settle);
            const std::filesystem::path file =
                out / (std::string(scenario->name) + "-" + language + ".png");
            if (!shot) {
                std::fprintf(stderr, "nalvoro-panel-screenshots: %s: %s\n", file.string().c_str(),
                             shot.error().c_str());
                ++failures;
                continue;
            }
            if (auto written = nalvoro::screenshots::write_png(file, shot->image); !written) {
                std::fprintf(stderr, "nalvoro-panel-screenshots: %s\n", written.error().c_str());
                ++failures;
                continue;
            }
            if (layout) {
                print_layout(*scenario, language, shot->items);
            } else {
                std::printf("%s\n", file.string().c_str());
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
