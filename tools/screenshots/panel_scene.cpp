#include "tools/screenshots/panel_scene.h"

#include <GL/gl.h>
#include <stb_image.h>

#include <cstdint>
#include <optional>

#include "platform/ui_language.h"
#include "ui/style.h"
#include "ui/wordmark.h"

namespace nalvoro::screenshots {
namespace {

using ui::testing::PanelFixture;
using ui::testing::PanelScenario;

// The frames drawn before the scenario's click: half a second at 60 frames a second.
constexpr int kSettleFrames = 30;

// The wordmark for this scale as an RGBA texture of the current GL context.
class WordmarkTexture {
  public:
    explicit WordmarkTexture(float scale) {
        const std::span<const unsigned char> png = ui::wordmark_png(scale);
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()),
                                                      &width, &height, &channels, 4);
        if (pixels == nullptr)
            return;
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels);
        stbi_image_free(pixels);
        picture_ = {reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture_)), width, height};
    }
    ~WordmarkTexture() {
        if (texture_ != 0)
            glDeleteTextures(1, &texture_);
    }
    WordmarkTexture(const WordmarkTexture&) = delete;
    WordmarkTexture& operator=(const WordmarkTexture&) = delete;
    ui::Picture picture() const { return picture_; }

  private:
    GLuint texture_ = 0;
    ui::Picture picture_;
};

}  // namespace

std::expected<PanelShot, std::string> shoot_panel(Renderer& renderer, const PanelScenario& scenario,
                                                  bool english, float scale, AfterClick after) {
    const bool saved_language = english_ui();
    set_english_ui(english);
    PanelFixture fixture;
    scenario.prepare(fixture);
    std::optional<WordmarkTexture> wordmark;
    std::optional<ImVec2> click_at;

    ShotOptions options;
    options.scale = scale;
    // Settle, then (with a click) hover, press, release, and one frame to read back, or settle
    // again with the pointer gone.
    const bool settle_after = after == AfterClick::settle;
    options.frames =
        kSettleFrames + (scenario.click.empty() ? 1 : 3 + (settle_after ? kSettleFrames : 1));
    auto image = renderer.shoot(options, [&](int frame, FrameInput& input) {
        if (!wordmark) {
            wordmark.emplace(scale);  // the GL context is current inside the shot
            fixture.host.picture = wordmark->picture();
        }
        ui::paint_panel_frame();  // as the App's panel window has it
        fixture.host.items.clear();
        ui::draw_panel(fixture.state, fixture.host);
        fixture.host.clock_ms += 16;
        const int step = frame - (kSettleFrames - 1);
        if (scenario.click.empty() || step < 0)
            return;
        if (step == 0) {
            const auto found = fixture.host.items.find(std::string(scenario.click));
            if (found != fixture.host.items.end())
                click_at = found->second.GetCenter();
        }
        if (!click_at)
            return;
        if (settle_after && step > 2) {
            input = FrameInput{};
            return;
        }
        input.mouse = *click_at;
        input.mouse_down = step == 1;
    });
    wordmark.reset();
    set_english_ui(saved_language);
    if (!image)
        return std::unexpected(image.error());
    if (!scenario.click.empty() && !click_at) {
        return std::unexpected("the scenario's control '" + std::string(scenario.click) +
                               "' was not drawn");
    }
    return PanelShot{std::move(*image), fixture.host.items};
}

}  // namespace nalvoro::screenshots
