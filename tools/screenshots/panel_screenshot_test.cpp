// A few scenarios rendered with OpenGL and checked by their pixels: the card fills, the outlines
// (panel, cards, device combo) and separators, the status colour, the ends of the disc's gradient
// and the lengths of the meter and the progress bar.
// Needs an X display with OpenGL 3 (scripts/with-xvfb); skipped without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/screenshots/panel_scene.h"
#include "ui/draw_kit.h"

namespace nalvoro::screenshots {
namespace {

using Items = std::map<std::string, ImRect>;

struct Rgb {
    int r, g, b;
};

Rgb pixel_at(const RgbaImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

bool near(Rgb p, Rgb c, int tolerance) {
    return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
           std::abs(p.b - c.b) <= tolerance;
}

::testing::AssertionResult pixel_is(const RgbaImage& image, ImVec2 at, Rgb c, int tolerance = 2) {
    const Rgb p = pixel_at(image, static_cast<int>(at.x), static_cast<int>(at.y));
    if (near(p, c, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel at (" << at.x << ", " << at.y << ") is (" << p.r << ", " << p.g << ", " << p.b
           << "), expected (" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Whether any pixel of the rectangle is within `tolerance` of `c` (text is anti-aliased, so
// only the cores of its strokes carry the exact colour).
bool any_pixel_near(const RgbaImage& image, ImRect area, Rgb c, int tolerance) {
    for (int y = static_cast<int>(area.Min.y); y < static_cast<int>(area.Max.y); ++y) {
        for (int x = static_cast<int>(area.Min.x); x < static_cast<int>(area.Max.x); ++x) {
            if (near(pixel_at(image, x, y), c, tolerance))
                return true;
        }
    }
    return false;
}

// Whether any pixel of the rectangle is `colour` laid over `background` at an opacity of at least
// `min_alpha` (anti-aliased text: thin strokes never reach their full colour).
bool any_pixel_blends(const RgbaImage& image, ImRect area, Rgb background, Rgb colour,
                      float min_alpha) {
    const int dr = colour.r - background.r, dg = colour.g - background.g,
              db = colour.b - background.b;
    const int widest = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
    for (int y = static_cast<int>(area.Min.y); y < static_cast<int>(area.Max.y); ++y) {
        for (int x = static_cast<int>(area.Min.x); x < static_cast<int>(area.Max.x); ++x) {
            const Rgb p = pixel_at(image, x, y);
            const int along = std::abs(dr) == widest   ? p.r - background.r
                              : std::abs(dg) == widest ? p.g - background.g
                                                       : p.b - background.b;
            const float a =
                static_cast<float>(along) / static_cast<float>(std::abs(dr) == widest   ? dr
                                                               : std::abs(dg) == widest ? dg
                                                                                        : db);
            if (a < min_alpha || a > 1.05f)
                continue;
            const Rgb expected{static_cast<int>(background.r + dr * a),
                               static_cast<int>(background.g + dg * a),
                               static_cast<int>(background.b + db * a)};
            if (near(p, expected, 8))
                return true;
        }
    }
    return false;
}

// Pixels from the bar's left edge to the last one on its middle row that is not the track.
int filled_length(const RgbaImage& image, ImRect bar, Rgb track) {
    const int y = static_cast<int>((bar.Min.y + bar.Max.y) * 0.5f);
    int last = static_cast<int>(bar.Min.x) - 1;
    for (int x = static_cast<int>(bar.Min.x); x < static_cast<int>(bar.Max.x); ++x) {
        if (!near(pixel_at(image, x, y), track, 6))
            last = x;
    }
    return last + 1 - static_cast<int>(bar.Min.x);
}

Rgb accent_at(float t) {
    const ImU32 c = ui::accent_colour(t, 1.0f);
    return {static_cast<int>(c >> IM_COL32_R_SHIFT & 0xFF),
            static_cast<int>(c >> IM_COL32_G_SHIFT & 0xFF),
            static_cast<int>(c >> IM_COL32_B_SHIFT & 0xFF)};
}

// The pixels met on the way from `from` in steps of `step` across a line between two surfaces:
// the run of `before` is passed over, then everything up to the first pixel of `after` (at most
// eight pixels).
std::vector<Rgb> crossing(const RgbaImage& image, ImVec2 from, ImVec2 step, Rgb before, Rgb after) {
    std::vector<Rgb> met;
    ImVec2 at = from;
    const auto inside = [&] {
        return at.x >= 0 && at.y >= 0 && at.x < image.width && at.y < image.height;
    };
    while (inside() &&
           near(pixel_at(image, static_cast<int>(at.x), static_cast<int>(at.y)), before, 2))
        at = at + step;
    while (inside() && met.size() < 8) {
        const Rgb p = pixel_at(image, static_cast<int>(at.x), static_cast<int>(at.y));
        if (near(p, after, 2))
            break;
        met.push_back(p);
        at = at + step;
    }
    return met;
}

::testing::AssertionResult is_line(const std::vector<Rgb>& met, Rgb colour, int width) {
    bool ok = static_cast<int>(met.size()) == width;
    for (const Rgb& p : met)
        ok = ok && near(p, colour, 2);
    if (ok)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "expected " << width << " pixel(s) of (" << colour.r << ", " << colour.g << ", "
            << colour.b << "), met";
    for (const Rgb& p : met)
        failure << " (" << p.r << ", " << p.g << ", " << p.b << ")";
    return failure;
}

constexpr Rgb kCard{22, 25, 34};
constexpr Rgb kPanel{14, 16, 22};
constexpr Rgb kTrack{30, 34, 46};
constexpr Rgb kSurface{30, 34, 46};  // idle widgets
constexpr Rgb kGreen{52, 211, 153};
constexpr Rgb kRed{248, 113, 113};
constexpr Rgb kAmber{245, 158, 11};
constexpr Rgb kOutline{38, 43, 58};

class PanelScreenshot : public ::testing::Test {
  protected:
    // One GL context for the suite: opening a display for every test only adds chances to fail.
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) {
            skip_reason = "no X display (run under scripts/with-xvfb)";
            return;
        }
        auto opened = Renderer::open();
        if (opened) {
            renderer = std::move(*opened).release();
        } else {
            skip_reason = opened.error();
        }
    }
    static void TearDownTestSuite() {
        delete renderer;
        renderer = nullptr;
    }
    void SetUp() override {
        if (renderer == nullptr)
            GTEST_SKIP() << skip_reason;
    }

    PanelShot render(std::string_view name, bool english = true, float scale = 1.0f) {
        const ui::testing::PanelScenario* scenario = ui::testing::find_panel_scenario(name);
        if (scenario == nullptr) {
            ADD_FAILURE() << "no scenario " << name;
            return {};
        }
        auto shot = shoot_panel(*renderer, *scenario, english, scale);
        if (!shot) {
            ADD_FAILURE() << shot.error();
            return {};
        }
        return std::move(*shot);
    }

    static inline Renderer* renderer = nullptr;
    static inline std::string skip_reason;
};

TEST_F(PanelScreenshot, ActivePageShowsCardsGreenStatusGradientDiscAndTwoThirdsOfTheMeter) {
    const PanelShot r = render("main-active");
    ASSERT_EQ(r.image.width, 380);
    ASSERT_TRUE(r.items.contains("power_disc") && r.items.contains("level_meter"));

    // Panel behind the cards, card fill inside the card's margin beside the combo.
    EXPECT_TRUE(pixel_is(r.image, ImVec2(8, 300), kPanel));
    const ImRect combo = r.items.at("mic_combo");
    EXPECT_TRUE(pixel_is(r.image, ImVec2(combo.Min.x - 7, combo.GetCenter().y), kCard));

    // The status column starts right of the disc; "Active" in green somewhere in it.
    const ImRect disc = r.items.at("power_disc");
    const ImRect status(disc.Max.x, disc.GetCenter().y, r.items.at("enable_switch").Min.x,
                        disc.Max.y);
    EXPECT_TRUE(any_pixel_near(r.image, status, kGreen, 6));
    EXPECT_FALSE(any_pixel_near(r.image, status, kRed, 30));

    // The disc's gradient: cyan at the top left, violet at the bottom right. Points 14 pixels
    // in from the centre along the diagonal (inside the 21-pixel radius).
    const ImVec2 c = disc.GetCenter();
    const float d = 14.0f / std::sqrt(2.0f);
    const auto t_at = [&](float dx, float dy) { return ((dx + 21.0f) + (dy + 21.0f)) / 84.0f; };
    EXPECT_TRUE(pixel_is(r.image, ImVec2(c.x - d, c.y - d), accent_at(t_at(-d, -d)), 6));
    EXPECT_TRUE(pixel_is(r.image, ImVec2(c.x + d, c.y + d), accent_at(t_at(d, d)), 6));

    // -20 dBFS fills two thirds of the meter.
    const ImRect meter = r.items.at("level_meter");
    EXPECT_NEAR(filled_length(r.image, meter, kTrack), meter.GetWidth() * 2.0f / 3.0f, 2.0f);
}

// The panel's outline, the cards' outlines, the device combo's outline and the settings rows'
// separators are lines one point wide on whole pixels: crossing one meets only pixels of the
// line's own colour, as many as the scale's whole-pixel width (a line off the pixel grid shows a
// second row of a blend instead).
TEST_F(PanelScreenshot, OutlinesAndSeparatorsAreWholePixelLines) {
    const struct {
        float scale;
        int width;  // pixels
    } scales[] = {{1.0f, 1}, {1.5f, 1}, {2.0f, 2}};
    for (const auto& c : scales) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        const float inset = 8.0f * c.scale;  // inside the panel's margin, off its own outline
        const PanelShot main = render("main-active", true, c.scale);
        const PanelShot settings = render("settings", true, c.scale);
        const ImRect combo = main.items.at("mic_combo");
        const ImVec2 mid = combo.GetCenter();
        const float right = static_cast<float>(main.image.width) - 1.0f;
        const float bottom = static_cast<float>(main.image.height) - 1.0f;
        const ImRect toggle = settings.items.at("make_default");
        const ImRect english = settings.items.at("english");
        const ImVec2 below_toggle(toggle.GetCenter().x, toggle.Max.y + inset);
        const ImVec2 above_english(english.GetCenter().x, english.Min.y - inset);
        const struct {
            const char* what;
            const PanelShot& shot;
            ImVec2 from, step;
            Rgb before, after;
        } crossings[] = {
            // From the window's outermost pixels inwards.
            {"panel's left edge", main, {0, mid.y}, {1, 0}, kPanel, kPanel},
            {"panel's right edge", main, {right, mid.y}, {-1, 0}, kPanel, kPanel},
            {"panel's top edge", main, {mid.x, 0}, {0, 1}, kPanel, kPanel},
            {"panel's bottom edge", main, {mid.x, bottom}, {0, -1}, kPanel, kPanel},
            {"card's left edge", main, {inset, mid.y}, {1, 0}, kPanel, kCard},
            {"card's right edge", main, {right - inset, mid.y}, {-1, 0}, kPanel, kCard},
            {"card's top edge", main, {mid.x, inset}, {0, 1}, kPanel, kCard},
            {"card's bottom edge", main, {mid.x, bottom - inset}, {0, -1}, kPanel, kCard},
            {"combo's left edge", main, {combo.Min.x - inset, mid.y}, {1, 0}, kCard, kSurface},
            {"combo's right edge", main, {combo.Max.x + inset, mid.y}, {-1, 0}, kCard, kSurface},
            {"combo's top edge", main, {mid.x, combo.Min.y - inset}, {0, 1}, kCard, kSurface},
            // The separators below the default-microphone switch and above the language buttons.
            {"first separator", settings, below_toggle, {0, 1}, kCard, kCard},
            {"second separator", settings, above_english, {0, -1}, kCard, kCard},
        };
        for (const auto& x : crossings) {
            EXPECT_TRUE(is_line(crossing(x.shot.image, x.from, x.step, x.before, x.after), kOutline,
                                c.width))
                << x.what;
        }
    }
}

TEST_F(PanelScreenshot, StatusColoursFollowTheRules) {
    const struct {
        const char* scenario;
        Rgb colour;
    } cases[] = {{"main-failure", kRed}, {"main-no-cable", kRed}, {"main-starting", kAmber}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const PanelShot r = render(c.scenario, false);
        const ImRect disc = r.items.at("power_disc");
        const ImRect status(disc.Max.x, disc.Min.y - 12.0f, r.items.at("enable_switch").Min.x,
                            r.items.at("mic_combo").Min.y);
        EXPECT_TRUE(any_pixel_blends(r.image, status, kCard, c.colour, 0.6f));
        EXPECT_FALSE(any_pixel_blends(r.image, status, kCard, kGreen, 0.5f));
    }
}

// The disc glows only while noise cancellation is both switched on and running: switched on and
// still starting, or switched off (read back in the frame after the switch's click) while the
// pipeline has not stopped yet, it is the grey disc without a halo.
TEST_F(PanelScreenshot, TheDiscIsGreyUnlessSwitchedOnAndRunning) {
    const struct {
        const char* scenario;
        bool grey;
    } cases[] = {{"main-active", false}, {"main-starting", true}, {"main-stopping", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const PanelShot r = render(c.scenario);
        const ImVec2 centre = r.items.at("power_disc").GetCenter();
        // Below the 20-pixel icon inside the 21-pixel disc, and in the halo's ring outside it.
        const ImVec2 disc(centre.x, centre.y + 15.0f);
        const ImVec2 halo(centre.x, centre.y + 23.5f);
        if (c.grey) {
            EXPECT_TRUE(pixel_is(r.image, disc, kTrack));
            EXPECT_TRUE(pixel_is(r.image, halo, kCard));
        } else {
            EXPECT_FALSE(pixel_is(r.image, disc, kTrack));
            EXPECT_FALSE(pixel_is(r.image, halo, kCard));
        }
    }
}

// Without a cable the cable output card says so in amber between the empty list and the credit
// line; with one it says nothing there.
TEST_F(PanelScreenshot, TheNoCableMessageShowsOnlyWithoutACable) {
    const struct {
        const char* scenario;
        bool message;
    } cases[] = {{"settings-no-cable", true}, {"settings", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const PanelShot r = render(c.scenario);
        const ImRect combo = r.items.at("output_combo");
        const ImRect below(combo.Min.x, combo.Max.y, combo.Max.x, r.items.at("donate").Min.y);
        EXPECT_EQ(any_pixel_blends(r.image, below, kCard, kAmber, 0.6f), c.message);
    }
}

TEST_F(PanelScreenshot, PlaybackAtSixtyPercentFillsSixtyPercentOfTheBar) {
    const PanelShot r = render("voice-playing");
    const ImRect bar = r.items.at("progress_bar");
    EXPECT_NEAR(filled_length(r.image, bar, kTrack), bar.GetWidth() * 0.6f, 2.0f);
    // Without a running pipeline the meter is empty, whatever level the last one left.
    const PanelShot off = render("main-off");
    EXPECT_EQ(filled_length(off.image, off.items.at("level_meter"), kTrack), 0);
}

}  // namespace
}  // namespace nalvoro::screenshots
