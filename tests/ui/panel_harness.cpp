#include "panel_harness.h"

namespace nalvoro::ui::testing {

HeadlessPanel::HeadlessPanel(PanelFixture& fixture, float scale)
    : fixture_(fixture), scale_(scale), context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(380.0f * scale, 518.0f * scale);
    io.DeltaTime = 1.0f / 60.0f;
    fonts_ = install_fonts(scale, FontOptions{.system_fallback = false});
    if (!io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    io.MousePos = ImVec2(-1.0f, -1.0f);
    io.KeyMap[ImGuiKey_Tab] = 1;
    io.KeyMap[ImGuiKey_Space] = 2;
    io.KeyMap[ImGuiKey_Enter] = 3;
}

HeadlessPanel::~HeadlessPanel() {
    fonts_.reset();
    ImGui::DestroyContext(context_);
}

void HeadlessPanel::frame() {
    if (before_frame)
        before_frame();
    fixture_.host.items.clear();
    ImGui::NewFrame();
    draw_panel_window(fixture_.state, fixture_.host, scale_);
    ImGui::Render();
}

bool HeadlessPanel::click(const std::string& name) {
    const auto found = fixture_.host.items.find(name);
    if (found == fixture_.host.items.end()) {
        return false;
    }
    click_at(found->second.GetCenter());
    return true;
}

void HeadlessPanel::click_at(ImVec2 point) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = point;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
}

void HeadlessPanel::press(ImGuiKey key, bool shift) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = shift;
    io.KeysDown[io.KeyMap[key]] = true;
    frame();
    io.KeysDown[io.KeyMap[key]] = false;
    frame();
    io.KeyShift = false;
}

bool HeadlessPanel::shows(const std::string& name) const {
    return fixture_.host.items.contains(name);
}

}  // namespace nalvoro::ui::testing
