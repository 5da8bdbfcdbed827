#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace nalvoro {
namespace {

TEST(NamedThread, RunsTheBodyAndReportsANormalEnd) {
    auto moved_in = std::make_unique<int>(41);  // the body may own move-only state
    std::atomic<int> seen{0};
    auto thread =
        NamedThread::spawn("test-worker", [p = std::move(moved_in), &seen] { seen = *p + 1; });
    ASSERT_TRUE(thread) << thread.error();
    thread->join();
    EXPECT_EQ(seen, 42);
    EXPECT_TRUE(thread->finished());
    EXPECT_FALSE(thread->failed());
    EXPECT_FALSE(thread->joinable());
}

TEST(NamedThread, AnExceptionEndsOnlyThatThreadAndIsRecorded) {
    auto thread = NamedThread::spawn("test-failing", [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_TRUE(thread->finished());
    EXPECT_TRUE(thread->failed());
}

TEST(NamedThread, FinishedIsFalseWhileTheBodyRuns) {
    std::atomic<bool> release{false};
    auto thread = NamedThread::spawn("test-waiting", [&release] {
        while (!release) {
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(thread);
    EXPECT_FALSE(thread->finished());
    release = true;
    thread->join();
    EXPECT_TRUE(thread->finished());
}

TEST(NamedThread, DetachedThreadEndsByItself) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto thread = NamedThread::spawn("test-detached", [done] { done->store(true); });
    ASSERT_TRUE(thread);
    thread->detach();
    EXPECT_FALSE(thread->joinable());
    while (!thread->finished()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(done->load());
}

}  // namespace
}  // namespace nalvoro
