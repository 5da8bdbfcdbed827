#include "main/input_latch.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace nalvoro {
namespace {

// A key driven through a backend that applies every release at once (ImGui's GLFW backend), with
// the latch setting held keys down again before each frame: which state each frame saw, 'd' or
// 'u'. Steps: 'p' press, 'r' release, 'f' a frame.
std::string frames_seen(std::string_view steps) {
    constexpr int kTab = 258;  // GLFW_KEY_TAB
    KeyLatch latch;
    bool down[KeyLatch::button_count] = {};
    std::string seen;
    for (const char step : steps) {
        switch (step) {
        case 'p':
            latch.pressed(kTab);
            down[kTab] = true;
            break;
        case 'r':
            latch.hold_release(kTab);
            down[kTab] = false;
            break;
        default:
            latch.keep_held(down);
            seen += down[kTab] ? 'd' : 'u';
            latch.frame_started();
            latch.frame_ended(down);
            break;
        }
    }
    return seen;
}

TEST(KeyLatch, ATapBetweenTwoFramesIsSeenDownByOneFrameAndUpByTheNext) {
    struct Case {
        std::string_view steps;
        std::string_view seen;
    };
    const Case cases[] = {
        {"prff", "du"},    // the tap within one batch of events
        {"pfrf", "du"},    // a slow press: nothing held
        {"prprff", "du"},  // two taps in one batch count as one press
        {"prfprf", "dd"},  // a second tap right after: down again for its frame
        {"pffrff", "dduu"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frames_seen(c.steps), c.seen) << c.steps;
    }
}

}  // namespace
}  // namespace nalvoro
