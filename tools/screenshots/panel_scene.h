// The panel's named scenarios (tests/ui/panel_scenarios.h) shot with the screenshot harness: the
// real draw_panel with a fake host and fake shared blocks, framed as the App frames it, the
// wordmark uploaded as the App uploads it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <expected>
#include <map>
#include <string>

#include "panel_scenarios.h"
#include "tools/screenshots/harness.h"

namespace nalvoro::screenshots {

struct PanelShot {
    RgbaImage image;
    std::map<std::string, ImRect> items;  // where the panel placed its controls (pixels)
};

// What a scenario's click is followed by: the one frame that reads it back (the tests look at
// the panel's first answer), or as many frames again as before the click with the pointer off the
// panel, so that the picture shows where the click leads, without a hover hint (the pictures in
// docs/screenshots).
enum class AfterClick { read_back, settle };

// Renders `scenario` in the given language at `scale`: enough frames for the switches, the meter
// and the halo to settle, then the scenario's click and what `after` asks, then the frame that is
// read back.
std::expected<PanelShot, std::string> shoot_panel(Renderer& renderer,
                                                  const ui::testing::PanelScenario& scenario,
                                                  bool english, float scale = 1.0f,
                                                  AfterClick after = AfterClick::read_back);

}  // namespace nalvoro::screenshots
