// The X11 grab of Ctrl+Alt+N, driven with xdotool on the display in DISPLAY; without one, on an
// Xvfb of the test's own (a free display number chosen by the server). Skipped without an X
// server or without xdotool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/hotkey.h"
#include "support/child_process.h"
#include "support/scoped_env.h"

// Last: Xlib defines macros (None, Bool) that clash with names in the headers above.
#include <X11/Xlib.h>

namespace nalvoro {
namespace {

bool display_usable() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

// ctest runs each case as its own process, in parallel: the cases take turns at the display's
// one Ctrl+Alt+N, holding an advisory lock named after the display for the whole case.
class DisplayTurn {
  public:
    DisplayTurn() {
        std::string name = std::string("/tmp/nalvoro-hotkey-test-") + std::getenv("DISPLAY");
        std::replace(name.begin() + 5, name.end(), '/', '_');
        fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            flock(fd_, LOCK_EX);
        }
    }
    ~DisplayTurn() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    DisplayTurn(const DisplayTurn&) = delete;
    DisplayTurn& operator=(const DisplayTurn&) = delete;

  private:
    int fd_ = -1;
};

class LinuxHotkey : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") != nullptr ||
            std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            return;
        }
        // -displayfd: the server picks a free number and writes it to our pipe when ready.
        server = new testing::ChildProcess(
            {"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        if (const auto number = server->read_line(std::chrono::seconds(10))) {
            display_env = new testing::ScopedEnv("DISPLAY", ":" + *number);
        }
    }
    static void TearDownTestSuite() {
        if (server != nullptr) {
            server->stop(SIGTERM);
            delete server;
            server = nullptr;
            delete display_env;
            display_env = nullptr;
        }
    }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !display_usable() ||
            std::system("command -v xdotool >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "needs an X display (DISPLAY) and xdotool";
        }
        turn.emplace();
        auto registered = register_ctrl_alt_n([this] { ++presses; });
        ASSERT_TRUE(registered.has_value()) << registered.error();
        hotkey = std::move(*registered);
    }
    void TearDown() override {
        if (hotkey) {
            // Leave no key down for the next test.
            std::system("xdotool keyup n ctrl alt Num_Lock 2>/dev/null");
        }
    }

    static void xdotool(const std::string& arguments) {
        ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
    }

    // Serves the hot key until `presses` reaches `count` or 4 s pass.
    void serve_until(int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (presses < count && std::chrono::steady_clock::now() < until) {
            pollfd fd{hotkey->wait_fd(), POLLIN, 0};
            poll(&fd, 1, 50);
            hotkey->dispatch();
        }
    }
    // Serves whatever has arrived after the X server handled everything sent so far.
    void serve_pending() {
        Display* probe = XOpenDisplay(nullptr);
        XSync(probe, False);
        XCloseDisplay(probe);
        for (int i = 0; i < 5; ++i) {
            pollfd fd{hotkey->wait_fd(), POLLIN, 0};
            poll(&fd, 1, 20);
            hotkey->dispatch();
        }
    }

    static inline testing::ChildProcess* server = nullptr;  // our own Xvfb, when DISPLAY is unset
    static inline testing::ScopedEnv* display_env = nullptr;  // and DISPLAY naming it
    std::optional<DisplayTurn> turn;                        // first in, last out
    std::unique_ptr<GlobalHotkey> hotkey;
    int presses = 0;
};

TEST_F(LinuxHotkey, EachPressIsReportedOnce) {
    xdotool("key ctrl+alt+n");
    serve_until(1);
    EXPECT_EQ(presses, 1);
    xdotool("key ctrl+alt+n");
    serve_until(2);
    EXPECT_EQ(presses, 2);
    serve_pending();
    EXPECT_EQ(presses, 2);
}

TEST_F(LinuxHotkey, OtherCombinationsAreNotTaken) {
    xdotool("key ctrl+n alt+n n ctrl+alt+m");
    serve_pending();
    EXPECT_EQ(presses, 0);
}

TEST_F(LinuxHotkey, WorksWithNumLockOn) {
    xdotool("key Num_Lock");
    xdotool("key ctrl+alt+n");
    serve_until(1);
    xdotool("key Num_Lock");
    EXPECT_EQ(presses, 1);
}

TEST_F(LinuxHotkey, HeldDownItIsReportedOnce) {
    // Repeats start after the server's auto-repeat delay (660 ms by default in Xvfb).
    xdotool("keydown ctrl+alt+n sleep 1.2 keyup n sleep 0.1 keyup ctrl+alt");
    serve_until(1);
    serve_pending();
    EXPECT_EQ(presses, 1);
    xdotool("key ctrl+alt+n");
    serve_until(2);
    EXPECT_EQ(presses, 2);
}

TEST_F(LinuxHotkey, ASecondGrabFailsUntilTheFirstIsReleased) {
    auto second = register_ctrl_alt_n([] {});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Ctrl+Alt+N is already taken by another program");
    hotkey.reset();
    auto third = register_ctrl_alt_n([] {});
    EXPECT_TRUE(third.has_value()) << third.error();
}

TEST(LinuxHotkeyWithoutDisplay, RegistrationFails) {
    auto registered = [] {
        const testing::ScopedEnv no_server("DISPLAY", ":9999");
        return register_ctrl_alt_n([] {});
    }();
    ASSERT_FALSE(registered.has_value());
    EXPECT_EQ(registered.error(), "no X display to grab Ctrl+Alt+N on");
}

}  // namespace
}  // namespace nalvoro
