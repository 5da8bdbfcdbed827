#include "main/input_latch.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace nalvoro {
namespace {

constexpr int kShift = 340;  // GLFW's key codes
constexpr int kTab = 258;
constexpr int kSpace = 32;

// Keys driven through the latch the way the frameworks do, with a backend that sets every level
// at once: what each frame saw, one letter per key and frame ('T' Tab down, 't' up; 'S'/'s'
// Shift; ' '/'.' Space down/up), frames separated by '|'. Steps: "T" "t" "S" "s" " " "." as
// presses and releases of those keys, "|" a frame.
std::string frames_seen(std::string_view steps) {
    KeyLatch latch;
    bool down[KeyLatch::button_count] = {};
    std::string seen;
    const auto key_of = [](char c) {
        switch (c) {
            case 'T':
            case 't':
                return kTab;
            case 'S':
            case 's':
                return kShift;
            default:
                return kSpace;
        }
    };
    for (const char step : steps) {
        if (step == '|') {
            latch.before_frame(down);
            if (!seen.empty()) {
                seen += '|';
            }
            seen += down[kTab] ? 'T' : 't';
            seen += down[kShift] ? 'S' : 's';
            seen += down[kSpace] ? ' ' : '.';
            latch.frame_ended();
            continue;
        }
        const bool press = step == 'T' || step == 'S' || step == ' ';
        const int key = key_of(step);
        if (press) {
            latch.pressed(key);
        } else {
            latch.released(key);
        }
        down[key] = press;
    }
    return seen;
}

TEST(InputLatch, EveryTapReachesTheFramesInItsOrder) {
    struct Case {
        std::string_view steps;
        std::string_view seen;
    };
    const Case cases[] = {
        {"Tt||", "Ts.|ts."},              // a tap within one batch of events
        {"T|t|", "Ts.|ts."},              // a slow press
        {"T||t||", "Ts.|Ts.|ts.|ts."},    // a held key
        {"TtTt||||", "Ts.|ts.|Ts.|ts."},  // two taps in one batch: two presses
        {"Tt|Tt|||", "Ts.|ts.|Ts.|ts."},  // a tap right after a frame that saw Tab down
        // Tab, Tab, Space typed at once: the Space waits for both Tabs.
        {"TtTt .|||||", "Ts.|ts.|Ts.|ts |ts."},
        // Shift+Tab in one batch stays a chord, and so does a second one after it.
        {"STtsSTts||||", "TS.|ts.|TS.|ts."},
        {"t|", "ts."},  // a release whose press went elsewhere
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frames_seen(c.steps), c.seen) << c.steps;
    }
}

TEST(InputLatch, AsksForFramesWhileEventsWaitAndKeepsButtonsApart) {
    ClickLatch latch;
    bool down[ClickLatch::button_count] = {};
    latch.pressed(0);
    latch.released(0);
    latch.pressed(1);  // the right button, after the left one's release: it waits for it
    latch.pressed(7);  // no such button
    latch.pressed(-1);
    down[1] = true;
    int frames = 0;
    std::string seen;
    do {
        latch.before_frame(down);
        seen += down[0] ? 'L' : 'l';
        seen += down[1] ? 'R' : 'r';
        ++frames;
    } while (latch.frame_ended() && frames < 10);
    EXPECT_EQ(seen, "LrlR");
    EXPECT_FALSE(latch.frame_ended());
}

TEST(InputLatch, AWindowThatDrawsNoFramesDoesNotPileEventsUp) {
    KeyLatch latch;
    bool down[KeyLatch::button_count] = {};
    for (std::size_t i = 0; i < KeyLatch::max_waiting + 10; ++i) {
        latch.pressed(kTab);
        latch.released(kTab);
    }
    int frames = 0;
    do {
        latch.before_frame(down);
        ++frames;
    } while (latch.frame_ended() && frames < 1000);
    EXPECT_LE(frames, static_cast<int>(KeyLatch::max_waiting));
    EXPECT_FALSE(down[kTab]);
}

}  // namespace
}  // namespace nalvoro
