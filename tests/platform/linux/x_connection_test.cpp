// Trouble on an X connection, each case on an Xvfb of its own (so that it can be stopped):
// Xlib's own answers would end this test process with exit(1). Skipped without Xvfb.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/x_connection.h"
#include "support/child_process.h"
#include "support/diagnostic_capture.h"

namespace nalvoro {
namespace {

struct LossSeen {
    int calls = 0;
    Display* display = nullptr;
};

void note_loss(Display* display, void* context) {
    auto& seen = *static_cast<LossSeen*>(context);
    ++seen.calls;
    seen.display = display;
}

class XConnectionTrouble : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "needs Xvfb";
        }
        // -displayfd: the server picks a free number and writes it to our pipe when ready.
        server = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
            "Xvfb", "-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"});
        const auto number = server->read_line(std::chrono::seconds(10));
        ASSERT_TRUE(number.has_value()) << "Xvfb did not start";
        display = XOpenDisplay((":" + *number).c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        if (server) {
            server->stop(SIGKILL);
            server.reset();
        }
    }

    // Static: when Xlib's own handlers end the process with exit(), the destructors of statics
    // still stop the server, which would otherwise keep ctest waiting on its output.
    static inline std::unique_ptr<testing::ChildProcess> server;
    Display* display = nullptr;
};

TEST_F(XConnectionTrouble, AProtocolErrorIsReportedAndTheCallsGoOn) {
    handle_x_connection_trouble(display);
    const testing::DiagnosticCapture capture;
    constexpr Window kNoSuchWindow = 0x5a5a5a;
    XMapWindow(display, kNoSuchWindow);
    XSync(display, False);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u) << capture.text();
    EXPECT_TRUE(lines[0].starts_with("X hatası: BadWindow")) << lines[0];
    EXPECT_NE(lines[0].find("(request 8.0, resource 0x5a5a5a)"), std::string::npos) << lines[0];
    // The connection still works.
    EXPECT_NE(XInternAtom(display, "NALVORO_TEST", False), static_cast<Atom>(None));
}

TEST_F(XConnectionTrouble, ALostConnectionRunsTheDisplaysHandlerOnceThenCallsFail) {
    LossSeen seen;
    handle_x_connection_trouble(display, note_loss, &seen);
    server->stop(SIGKILL);
    server.reset();
    XSync(display, False);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.display, display);
    // Later calls return at once, without the handler.
    EXPECT_EQ(XPending(display), 0);
    XSync(display, False);
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(XConnectionTrouble, WithoutAHandlerALostConnectionOnlyMakesTheCallsFail) {
    handle_x_connection_trouble(display);
    server->stop(SIGKILL);
    server.reset();
    XSync(display, False);
    EXPECT_EQ(XPending(display), 0);
}

}  // namespace
}  // namespace nalvoro
