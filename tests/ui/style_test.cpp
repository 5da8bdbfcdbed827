/*
 * Checks the font atlas and the ImGui style that the UI sets up, each test on a fresh HeadlessUi.
 * Fonts are looked up by face and point size through ui.fonts(), which also collects the
 * characters later text needs. require_text only records characters; rebuild_if_needed then
 * rebuilds the atlas and returns true only when something new was added. Characters that no loaded
 * face covers end up in missing(). The last test compares spacing, rounding and colours against
 * the palette constants.
 */
#include "ui/style.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "headless_ui.h"
#include "platform/system_fonts.h"
#include "ui/font_coverage.h"

namespace nalvoro::ui {
namespace {

using testing::HeadlessUi;

TEST(Style, TurkishAndTypographyGlyphsComeFromInter) {
    HeadlessUi ui;
    // ı İ ş Ş ğ Ğ ç ö ü · … — ↗
    const char32_t own[] = {0x131, 0x130, 0x15F, 0x15E,  0x11F,  0x11E, 0xE7,
                            0xF6,  0xFC,  0xB7,  0x2026, 0x2014, 0x2197};
    // Every face at every size in kFontSizes must hold each listed glyph itself, not through
    // ImGui's fallback glyph.
    for (Face face : {Face::regular, Face::semibold, Face::bold})
        for (float size : kFontSizes) {
            ImFont* f = ui.fonts().font(face, size);
            ASSERT_NE(f, nullptr);
            // At the default scale the pixel size equals the requested point size.
            EXPECT_FLOAT_EQ(f->FontSize, size);
            for (char32_t c : own)
                EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << std::hex << static_cast<unsigned>(c);
        }
    EXPECT_TRUE(ui.fonts().missing().empty());
}

TEST(Style, FacesDifferAndSizesScaleWithTheDisplay) {
    // A display scale of 1.5 turns points into pixels, so pt(10) is 15.
    HeadlessUi ui(ImVec2(570, 777), 1.5f);
    EXPECT_FLOAT_EQ(pt(10.0f), 15.0f);
    // 13.5 x 1.5 gives 20.25, which is rounded to the nearest half pixel, 20.5.
    EXPECT_FLOAT_EQ(ui.fonts().font(Face::regular, 13.5f)->FontSize, 20.5f);  // nearest half pixel
    // 17 x 1.5 is already a whole half pixel, 25.5, so it is kept as is.
    EXPECT_FLOAT_EQ(ui.fonts().font(Face::semibold, 17.0f)->FontSize, 25.5f);
    // The free font() must return the same atlas fonts as ui.fonts(). The width is measured
    // unwrapped (FLT_MAX).
    const auto width = [](Face face) {
        ImFont* f = font(face, 13.5f);
        return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "Mikrofon seçin").x;
    };
    EXPECT_LT(width(Face::regular), width(Face::semibold));
    EXPECT_LT(width(Face::semibold), width(Face::bold));
    EXPECT_EQ(ImGui::GetIO().FontDefault, font(Face::regular, 13.5f));
}

TEST(Style, RequiredTextRebuildsTheAtlasOnce) {
    HeadlessUi ui;
    // A fresh atlas already covers everything, so there is nothing to rebuild.
    EXPECT_FALSE(ui.fonts().rebuild_if_needed());
    ui.fonts().require_text("Mikrofon (USB)");  // nothing new
    EXPECT_FALSE(ui.fonts().rebuild_if_needed());
    ui.fonts().require_text(
        "\xD0\x9C\xD0\xB8\xD0\xBA\xD1\x80\xD0\xBE\xD1\x84\xD0\xBE\xD0\xBD");  // Микрофон
    // Registering the text alone adds no glyph: U+041C is only there after the rebuild.
    ImFont* before = ui.fonts().font(Face::regular, 13.0f);
    EXPECT_EQ(before->FindGlyphNoFallback(0x41C), nullptr);
    EXPECT_TRUE(ui.fonts().rebuild_if_needed());
    // A second call finds nothing new, so the atlas is rebuilt once per batch of new characters.
    EXPECT_FALSE(ui.fonts().rebuild_if_needed());
    // Inter has Cyrillic: no fallback face needed.
    EXPECT_NE(ui.fonts().font(Face::regular, 13.0f)->FindGlyphNoFallback(0x41C), nullptr);
    EXPECT_TRUE(ui.fonts().missing().empty());
    // Without a system face, a character Inter lacks is reported missing and drawn as ImGui's
    // fallback glyph.
    ui.fonts().require_text("\xE9\xBA\xA6");  // 麦
    EXPECT_TRUE(ui.fonts().rebuild_if_needed());
    // The character is recorded once in missing(), and the rebuild still reports that it ran.
    EXPECT_EQ(ui.fonts().missing().count(0x9EA6), 1u);
}

TEST(Style, CharactersInterLacksComeFromASystemFace) {
    struct Case {
        const char* name;
        char32_t character;
        const char* text;
    };
    const Case cases[] = {
        // 麦克风, as in a Chinese microphone's name
        {"CJK", 0x9EA6, "\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E (USB)"},
        // 🎧, beyond the Basic Multilingual Plane
        {"emoji", 0x1F3A7, "\xF0\x9F\x8E\xA7 Kulakl\xC4\xB1k"},
    };
    // The plain UI lives in its own block, so it is gone before the next HeadlessUi is made. Its
    // advance for 'a' is the reference for the check at the end.
    float plain_advance = 0.0f;
    {
        HeadlessUi plain;
        plain_advance =
            plain.fonts().font(Face::regular, 13.5f)->FindGlyphNoFallback('a')->AdvanceX;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool offered = false;
        const SystemFonts system;
        // Every candidate file is read whole, and FontCoverage checks the face at face_index for
        // the character.
        for (const SystemFontFile& file : system.candidates_for(c.character)) {
            std::ifstream in(file.path, std::ios::binary);
            const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
            offered = offered || FontCoverage(bytes, file.face_index).has(c.character);
        }
        // With no covering face on this machine, the case is printed and skipped, not failed.
        if (!offered) {
            std::printf("the system has no face with U+%X: not checked\n",
                        static_cast<unsigned>(c.character));
            continue;
        }

        // Unlike the other tests, this UI passes true as its last argument. With it, the rebuild
        // has to leave nothing missing.
        HeadlessUi ui(ImVec2(380, 518), 1.0f, 1.0f / 60.0f, true);
        ui.fonts().require_text(c.text);
        ASSERT_TRUE(ui.fonts().rebuild_if_needed());
        EXPECT_TRUE(ui.fonts().missing().empty());
        // The system face has to serve both the regular and the semibold font with a visible
        // glyph.
        for (Face face : {Face::regular, Face::semibold}) {
            const ImFontGlyph* glyph =
                ui.fonts().font(face, 13.5f)->FindGlyphNoFallback(static_cast<ImWchar>(c.character));
            ASSERT_NE(glyph, nullptr);
            EXPECT_TRUE(glyph->Visible);
        }
        // Inter still draws what it has.
        const ImFontGlyph* a = ui.fonts().font(Face::regular, 13.5f)->FindGlyphNoFallback('a');
        ASSERT_NE(a, nullptr);
        // Adding the system face must not change the advance of a glyph that Inter already has.
        EXPECT_FLOAT_EQ(a->AdvanceX, plain_advance);
    }
}

TEST(Style, InvisibleFormatCharactersTakeNoRoomAndAreNotMissing) {
    HeadlessUi ui;
    // A joiner and the emoji presentation selector, as in "🎙️" or "👨‍💻".
    ui.fonts().require_text("Mik\xE2\x80\x8Drofon\xEF\xB8\x8F");
    // These characters are settled in one rebuild. They are neither reported missing nor requested
    // again.
    ASSERT_TRUE(ui.fonts().rebuild_if_needed());
    EXPECT_FALSE(ui.fonts().rebuild_if_needed());
    EXPECT_TRUE(ui.fonts().missing().empty());
    ImFont* f = ui.fonts().font(Face::regular, 13.5f);
    for (const char32_t c : {char32_t{0x200D}, char32_t{0xFE0F}}) {
        // Each one gets a glyph of its own that is invisible and zero wide, so the fallback glyph
        // is never drawn for it.
        const ImFontGlyph* glyph = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
        ASSERT_NE(glyph, nullptr) << std::hex << static_cast<unsigned>(c);
        EXPECT_FALSE(glyph->Visible);
        EXPECT_EQ(glyph->AdvanceX, 0.0f);
    }
    const auto width = [&](const char* text) {
        return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text).x;
    };
    // Because both advances are zero, the text measures the same as plain "Mikrofon".
    EXPECT_FLOAT_EQ(width("Mik\xE2\x80\x8Drofon\xEF\xB8\x8F"), width("Mikrofon"));
}

TEST(Style, PaletteSpacingAndRounding) {
    // At scale 2 each value is twice its point size: ItemSpacing 16 is 8 points and FramePadding
    // 24 x 14 is 12 x 7.
    HeadlessUi ui(ImVec2(380, 518), 2.0f);
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(s.ItemSpacing.x, 16.0f);
    EXPECT_FLOAT_EQ(s.ItemSpacing.y, 16.0f);
    EXPECT_FLOAT_EQ(s.FramePadding.x, 24.0f);
    EXPECT_FLOAT_EQ(s.FramePadding.y, 14.0f);
    EXPECT_FLOAT_EQ(s.PopupRounding, 24.0f);
    EXPECT_FLOAT_EQ(s.FrameRounding, 16.0f);
    EXPECT_FLOAT_EQ(s.FrameBorderSize, 0.0f);
    struct Case {
        ImGuiCol col;
        ImU32 rgba;
    };
    // Each colour is packed to ImU32 before the comparison. Pressed buttons share the hover
    // surface colour.
    for (const Case c :
         {Case{ImGuiCol_Text, kText}, Case{ImGuiCol_WindowBg, kPanelBg},
          Case{ImGuiCol_PopupBg, kSurface}, Case{ImGuiCol_Border, kOutline},
          Case{ImGuiCol_FrameBg, kSurface}, Case{ImGuiCol_FrameBgHovered, kSurfaceHover},
          Case{ImGuiCol_ButtonActive, kSurfaceHover}, Case{ImGuiCol_TextSelectedBg, kSelectionBg}})
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[c.col]), c.rgba) << c.col;
}

}  // namespace
}  // namespace nalvoro::ui
