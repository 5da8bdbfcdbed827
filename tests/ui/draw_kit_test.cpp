#include "ui/draw_kit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

#include "headless_ui.h"
#include "platform/utf.h"
#include "ui/widgets.h"

namespace nalvoro::ui {
namespace {

using testing::HeadlessUi;
constexpr float kPi = std::numbers::pi_v<float>;

// The geometry a paint call adds to a fresh draw list.
struct Painted {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
};

template <typename Paint>
Painted paint(Paint&& how, bool anti_aliased = true) {
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.Flags = ImGui::GetDrawListSharedData()->InitialFlags;
    list.PushClipRectFullScreen();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    if (!anti_aliased)
        list.Flags &= ~(ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                        ImDrawListFlags_AntiAliasedFill);
    how(&list);
    return {{list.VtxBuffer.begin(), list.VtxBuffer.end()},
            {list.IdxBuffer.begin(), list.IdxBuffer.end()}};
}

class DrawKit : public ::testing::Test {
  protected:
    // One frame sets up ImGui's shared drawing data (arc tables, anti-aliasing flags).
    void SetUp() override {
        ui.frame([] {});
    }
    HeadlessUi ui;
};

TEST_F(DrawKit, ArcPointsSampleSeventeenPointsFromStartToEnd) {
    struct Case {
        ImVec2 centre;
        float radius, start, end;
        ImVec2 origin;
        float unit;
    };
    const Case cases[] = {
        {{8, 7.5f}, 5, 0, kPi, {0, 0}, 1},                       // the microphone's cup
        {{8, 8}, 5.5f, -kPi / 4, 1.45f * kPi, {10, 20}, 1.25f},  // refresh, in a 20 point box
        {{9, 8}, 4, -0.3f * kPi, 0.3f * kPi, {-3, 4}, 0.75f},
    };
    for (const Case& c : cases) {
        const auto points = arc_points(c.centre, c.radius, c.start, c.end, c.origin, c.unit);
        ASSERT_EQ(points.size(), 17u);
        for (int i : {0, 8, 16}) {
            const float a = c.start + i * (c.end - c.start) / 16.0f;
            EXPECT_NEAR(points[i].x, c.origin.x + c.unit * (c.centre.x + c.radius * std::cos(a)),
                        1e-4f);
            EXPECT_NEAR(points[i].y, c.origin.y + c.unit * (c.centre.y + c.radius * std::sin(a)),
                        1e-4f);
        }
    }
    // The cup's ends lie on the horizontal through its centre, its middle at the bottom.
    const auto cup = arc_points({8, 7.5f}, 5, 0, kPi, {0, 0}, 1);
    EXPECT_NEAR(cup[0].x, 13.0f, 1e-5f);
    EXPECT_NEAR(cup[16].x, 3.0f, 1e-5f);
    EXPECT_NEAR(cup[8].y, 12.5f, 1e-5f);
}

TEST_F(DrawKit, RoundedOutlineOfSquareCornersAndOfCircle) {
    const auto corners = rounded_outline(ImRect(10, 20, 50, 40), 0.0f);
    ASSERT_EQ(corners.size(), 4u);
    const ImVec2 expected[] = {{50, 40}, {10, 40}, {10, 20}, {50, 20}};  // BR, BL, TL, TR
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i].x, expected[i].x, 1e-4f) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1e-4f) << i;
    }

    const auto circle = rounded_outline(ImRect(0, 0, 24, 24), 12.0f);
    ASSERT_EQ(circle.size(), 40u);
    for (std::size_t i = 0; i < circle.size(); ++i) {
        const ImVec2 a = circle[i], b = circle[(i + 1) % circle.size()];
        EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 0.05f) << "repeated point at " << i;
        EXPECT_NEAR(std::hypot(a.x - 12, a.y - 12), 12.0f, 1e-3f);
    }
    // Clockwise on screen (y down): the shoelace sum is positive.
    float area = 0;
    for (std::size_t i = 0; i < circle.size(); ++i) {
        const ImVec2 a = circle[i], b = circle[(i + 1) % circle.size()];
        area += a.x * b.y - b.x * a.y;
    }
    EXPECT_GT(area, 0.0f);
}

TEST_F(DrawKit, GradientMeshOfTriangleHasFeatheredRim) {
    const ImVec2 two[] = {{0, 0}, {10, 0}};
    EXPECT_TRUE(paint([&](ImDrawList* l) {
                    paint_gradient(l, two, {0, 0}, {10, 0}, 1);
                }).vertices.empty());

    const ImVec2 tri[] = {{0, 0}, {30, 0}, {0, 30}};
    const Painted mesh = paint([&](ImDrawList* l) { paint_gradient(l, tri, {0, 0}, {30, 0}, 1); });
    ASSERT_EQ(mesh.vertices.size(), 7u);
    ASSERT_EQ(mesh.indices.size(), 27u);  // 9 triangles
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    for (const ImDrawVert& v : mesh.vertices) {
        EXPECT_EQ(v.uv.x, white.x);
        EXPECT_EQ(v.uv.y, white.y);
    }
    EXPECT_NEAR(mesh.vertices[0].pos.x, 10.0f, 1e-4f);  // the centroid
    EXPECT_NEAR(mesh.vertices[0].pos.y, 10.0f, 1e-4f);
    for (int j = 0; j < 3; ++j) {
        const ImDrawVert& inner = mesh.vertices[2 * j + 1];
        const ImDrawVert& outer = mesh.vertices[2 * j + 2];
        EXPECT_EQ(outer.col, IM_COL32(0, 0, 0, 0)) << j;
        EXPECT_EQ(inner.col >> IM_COL32_A_SHIFT, 255u) << j;
        // Half a point to either side of the polygon's corner, the outer one away from the centre.
        const ImVec2 corner((inner.pos.x + outer.pos.x) / 2, (inner.pos.y + outer.pos.y) / 2);
        EXPECT_NEAR(corner.x, tri[j].x, 1e-4f);
        EXPECT_NEAR(corner.y, tri[j].y, 1e-4f);
        EXPECT_NEAR(std::hypot(outer.pos.x - inner.pos.x, outer.pos.y - inner.pos.y), 1.0f, 1e-4f);
        EXPECT_GT(std::hypot(outer.pos.x - 10, outer.pos.y - 10),
                  std::hypot(inner.pos.x - 10, inner.pos.y - 10));
    }
    // Colour along the direction: the corner at the origin is the start of the accent, the far one
    // its end.
    EXPECT_EQ(mesh.vertices[1].col, accent_colour(0.0f, 1.0f));
    EXPECT_EQ(mesh.vertices[3].col, accent_colour(1.0f, 1.0f));
}

TEST_F(DrawKit, RoundedFillPaintsOnlyWiderThanHalfAPoint) {
    EXPECT_TRUE(paint([](ImDrawList* l) {
                    paint_rounded_fill(l, ImRect(0, 0, 0.5f, 10), 3, 1);
                }).vertices.empty());
    EXPECT_FALSE(paint([](ImDrawList* l) {
                     paint_rounded_fill(l, ImRect(0, 0, 0.6f, 10), 3, 1);
                 }).vertices.empty());
}

TEST_F(DrawKit, AccentColourAtEndsAndMiddleWithOpacity) {
    struct Case {
        float t, opacity;
        ImU32 expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f, IM_COL32(34, 211, 238, 255)},
        {0.5f, 0.36f, IM_COL32(79, 135, 238, 92)},  // 211 - 76.5 rounds away from zero
        {1.0f, 0.43f, IM_COL32(124, 58, 237, 110)},
        {1.0f, 0.0f, IM_COL32(124, 58, 237, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accent_colour(c.t, c.opacity), c.expected) << c.t << " " << c.opacity;
}

TEST_F(DrawKit, StrokeWidthFollowsTheBoxAndCornersAreWholePoints) {
    struct Case {
        float box, width;
    };
    for (const Case c : {Case{16, 1.6f}, Case{20, 2.0f}, Case{12, 1.44f}}) {
        EXPECT_NEAR(icon_stroke_width(c.box / 16.0f), c.width, 1e-5f);
        // The first bar of Levels is a vertical line: without anti-aliasing its quad is exactly as
        // wide as the stroke.
        const Painted bars = paint(
            [&](ImDrawList* l) { paint_icon(l, Icon::Levels, ImRect(0, 0, c.box, c.box), kText); },
            false);
        ASSERT_GE(bars.vertices.size(), 4u);
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (int i = 0; i < 4; ++i) {
            lo = std::min(lo, bars.vertices[i].pos.x);
            hi = std::max(hi, bars.vertices[i].pos.x);
        }
        EXPECT_NEAR(hi - lo, c.width, 1e-3f) << c.box;
        EXPECT_NEAR((hi + lo) / 2, 3.0f * c.box / 16.0f, 1e-4f) << c.box;
    }
    struct Radius {
        float points;
        int whole;
    };
    for (const Radius r : {Radius{2.5f, 3}, Radius{2.0f, 2}, Radius{1.5f, 2}, Radius{0.49f, 0},
                           Radius{-4, 0}, Radius{300, 255}})
        EXPECT_EQ(whole_radius(r.points), r.whole) << r.points;
}

TEST_F(DrawKit, MicOffIsMicPlusOneLine) {
    const ImRect box(0, 0, 16, 16);
    const Painted mic = paint([&](ImDrawList* l) { paint_icon(l, Icon::Mic, box, kText); });
    const Painted off = paint([&](ImDrawList* l) { paint_icon(l, Icon::MicOff, box, kText); });
    const Painted close =
        paint([&](ImDrawList* l) { paint_icon(l, Icon::Close, box, kText); });  // two lines
    ASSERT_FALSE(mic.vertices.empty());
    ASSERT_EQ(off.vertices.size(), mic.vertices.size() + close.vertices.size() / 2);
    for (std::size_t i = 0; i < mic.vertices.size(); ++i) {
        EXPECT_EQ(off.vertices[i].pos.x, mic.vertices[i].pos.x) << i;
        EXPECT_EQ(off.vertices[i].pos.y, mic.vertices[i].pos.y) << i;
    }
}

TEST_F(DrawKit, EveryIconPaintsInsideItsSquare) {
    for (int i = 0; i < kIconCount; ++i) {
        const Painted p = paint([&](ImDrawList* l) {
            paint_icon(l, static_cast<Icon>(i), ImRect(100, 100, 116, 100), kText);
        });
        ASSERT_FALSE(p.vertices.empty()) << i;
        for (const ImDrawVert& v : p.vertices) {
            // A flat box still gets the square icon (it overflows at the bottom); strokes and
            // anti-aliasing reach at most a little past the grid.
            EXPECT_GE(v.pos.x, 100 - 2.0f) << i;
            EXPECT_LE(v.pos.x, 116 + 2.0f) << i;
            EXPECT_GE(v.pos.y, 100 - 2.0f) << i;
            EXPECT_LE(v.pos.y, 116 + 2.0f) << i;
        }
    }
}

TEST(UpperCase, DefaultRulesWithoutLocale) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Mikrofon", "MIKROFON"},
        {"\xC4\xB1", "I"},  // dotless ı
        {"i", "I"},
        {"\xC3\x9F", "SS"},  // ß
        {"\xC5\x9F\xC4\x9F\xC3\xBC\xC3\xB6\xC3\xA7",
         "\xC5\x9E\xC4\x9E\xC3\x9C\xC3\x96\xC3\x87"},              // şğüöç
        {"\xD0\xBC\xD0\xB8\xD0\xBA", "\xD0\x9C\xD0\x98\xD0\x9A"},  // Cyrillic
        {"ses 2", "SES 2"},
        {"a\xFF"
         "b",
         "A\xEF\xBF\xBD"
         "B"},  // a broken byte becomes U+FFFD
    };
    for (const Case& c : cases)
        EXPECT_EQ(to_upper(c.in), c.out) << c.in;
}

TEST_F(DrawKit, PillWidthWithAndWithoutIcon) {
    const float text = text_size("Kaydet", Face::semibold, 13.0f).x;
    ASSERT_GT(text, 0.0f);
    EXPECT_FLOAT_EQ(pill_width(kNoIcon, "Kaydet"), text + 28.0f);
    EXPECT_FLOAT_EQ(pill_width(static_cast<std::uint8_t>(Icon::Record), "Kaydet"), text + 48.0f);
}

TEST_F(DrawKit, EllipsisCutsLongTextToTheWidth) {
    const std::string fits = "USB Mic";
    const float width = text_size(fits, Face::regular, 13.0f).x;
    EXPECT_EQ(ellipsize(fits, Face::regular, 13.0f, width), fits);
    const std::string longer = "Mikrofon (Realtek High Definition Audio) \xC3\xA7ok uzun ad";
    const std::string cut = ellipsize(longer, Face::regular, 13.0f, 120.0f);
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(text_size(cut, Face::regular, 13.0f).x, 120.0f);
    EXPECT_EQ(longer.rfind(cut.substr(0, cut.size() - 3), 0), 0u);
    // One more character would not have fitted.
    const std::string one_more = longer.substr(0, cut.size() - 3 + 1) + "\xE2\x80\xA6";
    EXPECT_GT(text_size(one_more, Face::regular, 13.0f).x, 120.0f);
}

TEST_F(DrawKit, ClampLinesCutsAWrappedTextToItsLines) {
    ImFont* f = font(Face::regular, 12.0f);
    const auto lines = [&](const std::string& text, float wrap) {
        const float h =
            f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, text.data(), text.data() + text.size()).y;
        return static_cast<int>(h / f->FontSize + 0.5f);
    };
    const std::string fits = "Cihaz bulunamadı: USB Mic \xE2\x80\x94 yeniden deneniyor\xE2\x80\xA6";
    ASSERT_LE(lines(fits, 220.0f), 3);
    EXPECT_EQ(clamp_lines(fits, Face::regular, 12.0f, 220.0f, 3), fits);

    std::string longer;
    for (int i = 0; i < 12; ++i)
        longer += "Erişim engellendi: C:\\Users\\Kullanıcı\\prev_mic.txt ";
    for (const int max_lines : {1, 3}) {
        const std::string cut = clamp_lines(longer, Face::regular, 12.0f, 220.0f, max_lines);
        ASSERT_GE(cut.size(), 3u);
        EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
        EXPECT_EQ(lines(cut, 220.0f), max_lines);
        // A prefix of whole characters: still valid UTF-8, and the text begins with it.
        const std::string kept = cut.substr(0, cut.size() - 3);
        EXPECT_EQ(longer.rfind(kept, 0), 0u);
        EXPECT_TRUE(is_valid_utf8(cut));
        // Several more characters would not have fitted.
        const std::string more = longer.substr(0, kept.size() + 8) + "\xE2\x80\xA6";
        EXPECT_GT(lines(more, 220.0f), max_lines);
    }
}

}  // namespace
}  // namespace nalvoro::ui
