// Threads on Linux: the name the system shows, and the audio thread's scheduling.
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace nalvoro {
namespace {

TEST(NamedThread, CarriesItsNameOnLinux) {
    char name[16] = {};
    auto thread = NamedThread::spawn(
        "df-worker", [&name] { pthread_getname_np(pthread_self(), name, sizeof name); });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_STREQ(name, "df-worker");
}

// Real-time round robin where allowed, otherwise nice -11; a refusal of both leaves the thread as
// it was. Only the raised thread changes: its siblings, and children it forks, keep normal
// scheduling.
TEST(ThreadPriority, AnAudioThreadRunsRealTimeOrAtNiceMinusElevenWhereAllowed) {
    bool raised = false;
    int policy = -1;
    int priority = -1;
    int nice_value = 0;
    auto thread = NamedThread::spawn("audio-test", [&] {
        raised = raise_current_thread_to_audio_priority();
        sched_param param{};
        policy = sched_getscheduler(0);
        sched_getparam(0, &param);
        priority = param.sched_priority;
        errno = 0;
        nice_value = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    ASSERT_TRUE(thread);
    thread->join();
    const int base_policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    EXPECT_EQ(base_policy, SCHED_OTHER);  // the test's own thread is untouched
    if (!raised) {
        EXPECT_EQ(policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
    } else if ((policy & ~SCHED_RESET_ON_FORK) == SCHED_RR) {
        EXPECT_EQ(priority, 4);
        EXPECT_NE(policy & SCHED_RESET_ON_FORK, 0);
    } else {
        EXPECT_EQ(nice_value, -11);
    }
}

}  // namespace
}  // namespace nalvoro
