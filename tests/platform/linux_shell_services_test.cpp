// The Linux shell services that need no display: the single-instance lock and the end signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/end_signals.h"
#include "platform/single_instance.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace nalvoro {
namespace {

// Runs `claim_single_instance` in a child process and gives its answer (0 first, 1 running).
int claim_in_child() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(claim_single_instance() == InstanceClaim::already_running ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LinuxSingleInstance, TheLockIsHeldForTheLifeOfTheProcessAndPerRuntimeFolder) {
    testing::TempFolder runtime;
    const testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());

    EXPECT_EQ(claim_in_child(), 0);  // the child held it and ended: released
    EXPECT_EQ(claim_single_instance(), InstanceClaim::first);
    EXPECT_EQ(claim_in_child(), 1);  // this process holds it now
    EXPECT_TRUE(std::filesystem::exists(runtime.path() / "nalvoro.lock"));

    testing::TempFolder other;  // another session's runtime folder: its own lock
    const testing::ScopedEnv other_runtime_dir("XDG_RUNTIME_DIR", other.path().string());
    EXPECT_EQ(claim_in_child(), 0);
}

bool readable(int fd, int timeout_ms) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, timeout_ms) == 1;
}

TEST(LinuxEndSignals, EachSignalWakesTheLoopAndRunsTheHandlerInDispatch) {
    int ended = 0;
    auto source = watch_end_signals([&] { ++ended; });
    ASSERT_NE(source, nullptr);
    ASSERT_GE(source->wait_fd(), 0);
    EXPECT_FALSE(readable(source->wait_fd(), 0));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const int before = ended;
        ASSERT_EQ(::raise(signal), 0);  // caught: the test process goes on
        EXPECT_EQ(ended, before);        // nothing runs inside the signal handler
        ASSERT_TRUE(readable(source->wait_fd(), 1000));
        source->dispatch();
        EXPECT_EQ(ended, before + 1);
        EXPECT_FALSE(readable(source->wait_fd(), 0));  // drained
    }
    ::raise(SIGTERM);
    ::raise(SIGTERM);
    source->dispatch();
    EXPECT_EQ(ended, 4);  // two signals before one dispatch: one quit path
    source->dispatch();   // a spurious call
    EXPECT_EQ(ended, 4);
}

TEST(LinuxEndSignals, DestroyingTheSourceRestoresThePreviousHandling) {
    struct sigaction before{};
    ::sigaction(SIGHUP, nullptr, &before);
    { auto source = watch_end_signals([] {}); }
    struct sigaction after{};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace nalvoro
