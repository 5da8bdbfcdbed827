// The panel's look: the Inter faces at the sizes the panel uses, the dark palette and ImGui's
// style.
//
// ImGui bakes one font per (face, size), so the panel's text styles are the fonts of `Fonts`, built
// once per display scale: each is Inter (Regular, SemiBold or Bold, embedded at build time), then
// ImGui's default font merged behind it, then system faces found at run time for characters Inter
// lacks (device names in Cyrillic, Greek, CJK). The atlas holds only the characters in use; new
// text (a device list refresh) is announced with `require_text` and the atlas is rebuilt between
// frames.
//
// The toolkit reaches the Fonts object without a parameter: `install_fonts` stores its pointer in
// ImGui::GetIO().UserData (the only use of UserData in the program) and the Fonts destructor clears
// it again. Every size in the toolkit and the panel is in points and goes through `pt`.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvoro {
class SystemFonts;
}

namespace nalvoro::ui {

class FontCoverage;

// The palette, straight alpha (ImGui's vertex colours): a premultiplied (r·a, g·a, b·a, a) is
// (r, g, b, a) here.
inline constexpr ImU32 kText = IM_COL32(238, 240, 246, 255);        // primary text
inline constexpr ImU32 kMuted = IM_COL32(139, 145, 167, 255);       // secondary text, idle icons
inline constexpr ImU32 kPanelBg = IM_COL32(14, 16, 22, 255);        // the panel behind the cards
inline constexpr ImU32 kSurface = IM_COL32(30, 34, 46, 255);        // cards, popups, idle widgets
inline constexpr ImU32 kSurfaceHover = IM_COL32(38, 43, 58, 255);   // hovered and pressed widgets
inline constexpr ImU32 kOutline = IM_COL32(38, 43, 58, 255);        // window and separator lines
inline constexpr ImU32 kSelectedRow = IM_COL32(22, 25, 34, 255);    // the chosen row of a list
inline constexpr ImU32 kViolet = IM_COL32(124, 108, 255, 255);      // focus and choice marks
inline constexpr ImU32 kSelectionBg = IM_COL32(123, 109, 255, 89);  // text selection
inline constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);       // accent foreground, knob
inline constexpr ImU32 kKnobShadow = IM_COL32(0, 0, 0, 60);
inline constexpr ImU32 kDanger = IM_COL32(248, 113, 113, 255);
inline constexpr ImU32 kAccentStart = IM_COL32(34, 211, 238, 255);  // accent gradient at t = 0
inline constexpr ImU32 kAccentEnd = IM_COL32(124, 58, 237, 255);    // accent gradient at t = 1
inline constexpr ImU32 kPopupShadow = IM_COL32(0, 0, 0, 140);

// Popup look: ImGui 1.86 draws no shadows, so the toolkit's popups draw this one themselves.
inline constexpr float kPopupRounding = 12.0f;      // points
inline constexpr float kPopupShadowOffsetY = 8.0f;  // points
inline constexpr float kPopupShadowBlur = 24.0f;    // points

enum class Face : std::uint8_t { regular, semibold, bold };

// The sizes (points) baked for every face.
inline constexpr float kFontSizes[] = {10.5f, 11.5f, 12.0f, 13.0f, 13.5f,
                                       14.5f, 15.5f, 16.0f, 17.0f};

// The framework's named text roles, as (face, size). No card uses a monospace role, so none is
// baked.
struct TextStyle {
    Face face;
    float size;
};
inline constexpr TextStyle kSmallStyle{Face::regular, 11.5f};
inline constexpr TextStyle kBodyStyle{Face::regular, 13.5f};
inline constexpr TextStyle kButtonStyle{Face::semibold, 13.5f};
inline constexpr TextStyle kHeadingStyle{Face::semibold, 17.0f};

struct FontOptions {
    // Look for system faces for characters Inter lacks (fontconfig / the Windows Fonts folder).
    // Tests turn it off to stay independent of the machine's fonts.
    bool system_fallback = true;
};

class Fonts {
  public:
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    float display_scale() const { return scale_; }

    // The baked font of `face` nearest to `size_points` (sizes of kFontSizes), at its baked size
    // (ImFont::FontSize, pt(size) rounded to half a pixel). Valid until the next rebuild: ask
    // again every frame, never keep it.
    ImFont* font(Face face, float size_points) const;

    // Adds the characters of `utf8` to the glyphs the atlas must hold (device names). Cheap when
    // nothing is new; the atlas is rebuilt by the next rebuild_if_needed.
    void require_text(std::string_view utf8);
    // require_text for each of `texts` (a device list).
    void require_texts(const std::vector<std::string>& texts);

    // Outside a frame: rebuilds the atlas when characters were required since the last build.
    // True when it did, so the framework uploads the texture again.
    bool rebuild_if_needed();

    // Characters that no face could provide in the last build (they show ImGui's fallback glyph).
    const std::set<char32_t>& missing() const { return missing_; }

    // The toolkit's repaint request (an animation in motion): the framework sets a function that
    // asks for a frame soon. Without one, requests are dropped.
    void set_repaint_hook(std::function<void()> hook) { repaint_ = std::move(hook); }
    void request_repaint() const {
        if (repaint_)
            repaint_();
    }

  private:
    friend std::unique_ptr<Fonts> install_fonts(float, const FontOptions&);
    Fonts(float scale, const FontOptions& options);
    void build();

    struct SystemFace;
    float scale_;
    FontOptions options_;
    std::unique_ptr<FontCoverage> inter_coverage_;  // which characters Inter has
    std::unique_ptr<SystemFonts> system_;           // made when a character is first missing
    std::set<char32_t> wanted_;                     // every character the atlas must hold
    std::set<char32_t> built_;                      // the characters of the last build
    std::set<char32_t> missing_;
    std::set<char32_t> zero_width_;        // invisible format characters met in the texts
    std::set<char32_t> built_zero_width_;  // those of the last build
    std::vector<ImWchar> inter_ranges_;  // live while the atlas is built
    std::vector<std::unique_ptr<SystemFace>> system_faces_;
    ImFont* fonts_[3][std::size(kFontSizes)] = {};
    std::function<void()> repaint_;
};

// Applies the panel's style to the current ImGui context (spacing, the dark palette, popup and
// widget rounding; dark whatever the system's theme), builds the font atlas for `display_scale`
// and stores the Fonts object's pointer in io.UserData. The caller owns the result; destroy it
// before the ImGui context.
std::unique_ptr<Fonts> install_fonts(float display_scale, const FontOptions& options = {});

// The Fonts object of the current ImGui context; null before install_fonts.
Fonts* current_fonts();

// `points` times the display scale (1 without fonts installed).
float pt(float points);

// `colour` with its alpha times ImGui's style alpha, so the toolkit's own painting fades with a
// disabled or faded region (ImGui::BeginDisabled, ImGuiStyleVar_Alpha) as ImGui's widgets do.
inline ImU32 faded(ImU32 colour) {
    return ImGui::GetColorU32(colour);
}

// The font of `face` at `size_points` of the current context, or ImGui's current font without
// installed fonts.
ImFont* font(Face face, float size_points);

}  // namespace nalvoro::ui
