// Linux side of thread.h: pthread names, nice values and real-time scheduling per thread.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/linux/realtime_kit.h"
#include "platform/thread.h"

namespace nalvoro {

void set_current_thread_name(std::string_view name) {
    const std::string shortened(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortened.c_str());
}

bool raise_current_thread_priority() {
    // Nice -5 is a clear step above normal without real-time scheduling, which could starve the
    // rest of the desktop; unprivileged users are usually refused, which is fine.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5) == 0;
}

namespace {

constexpr int kAudioRealtimePriority = 4;
constexpr int kAudioNiceLevel = -11;

// Once RealtimeKit could not be reached or refused, later threads do not ask again: the request
// is made from audio threads, which should wait for the bus at most once.
std::atomic<bool> realtime_kit_failed{false};

bool ask_realtime_kit(bool realtime) {
    if (realtime_kit_failed.load(std::memory_order_relaxed)) {
        return false;
    }
    constexpr auto kTimeLimit = std::chrono::milliseconds(1000);
    const auto answer =
        realtime ? realtime_kit::make_thread_realtime(gettid(), kAudioRealtimePriority, kTimeLimit)
                 : realtime_kit::make_thread_high_priority(gettid(), kAudioNiceLevel, kTimeLimit);
    if (!answer) {
        realtime_kit_failed.store(true, std::memory_order_relaxed);
    }
    return answer.has_value();
}

}  // namespace

bool raise_current_thread_to_audio_priority() {
    sched_param param{};
    param.sched_priority = kAudioRealtimePriority;
    // Thread 0 is the calling thread; a child process starts with normal scheduling. Ordinary
    // users are refused, and get real time through RealtimeKit where the desktop runs it.
    if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0 ||
        ask_realtime_kit(true)) {
        return true;
    }
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kAudioNiceLevel) == 0 ||
           ask_realtime_kit(false);
}

}  // namespace nalvoro
