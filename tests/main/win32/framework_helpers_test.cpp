#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/framework.h"
#include "main/input_latch.h"

namespace nalvoro {
namespace {

// Plays window messages and frames through the latch the way the framework does, with `down` as
// ImGui's io.MouseDown: the backend sets it on a press, and clears it on a release that the latch
// lets through. Each step is "p" (press), "r" (release) or "F" (a frame, which records the level
// it reads); the result is the levels the frames read, "1" down and "0" up.
std::string levels_seen(std::string_view steps) {
    ClickLatch latch;
    bool down[ClickLatch::button_count] = {};
    std::string seen;
    for (const char step : steps) {
        switch (step) {
        case 'p':
            latch.pressed(0);
            down[0] = true;
            break;
        case 'r':
            if (!latch.hold_release(0)) {
                down[0] = false;
            }
            break;
        case 'F':
            seen += down[0] ? '1' : '0';
            latch.frame_started();
            latch.frame_ended(down);
            break;
        default:
            break;
        }
    }
    return seen;
}

TEST(ClickLatch, EveryClickIsSeenDownByOneFrameAndUpByTheNext) {
    struct Case {
        std::string_view steps;
        std::string_view seen;
    };
    const Case cases[] = {
        {"prFF", "10"},        // press and release between two frames: still a click
        {"pFrF", "10"},        // press and release in different frames: as they came
        {"pFFrFF", "1100"},    // a held button
        {"prprFF", "10"},      // a double click within one frame: one click at least
        {"FprFprF", "011"},      // two quick clicks, each within its own frame
        {"rF", "0"},           // a release whose press went elsewhere
        {"prFpF", "11"},       // pressed again right after the held release
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.steps));
        EXPECT_EQ(levels_seen(c.steps), c.seen);
    }
}

TEST(ClickLatch, HoldsEachButtonOnItsOwn) {
    ClickLatch latch;
    bool down[ClickLatch::button_count] = {};
    latch.pressed(1);
    down[1] = true;
    EXPECT_FALSE(latch.hold_release(0));  // the left button was not pressed
    EXPECT_TRUE(latch.hold_release(1));
    EXPECT_FALSE(latch.hold_release(7));  // no such button
    latch.frame_started();
    EXPECT_TRUE(latch.frame_ended(down));
    EXPECT_FALSE(down[1]);
    EXPECT_FALSE(latch.frame_ended(down));  // nothing held any more
}

}  // namespace
}  // namespace nalvoro
