// Real-time scheduling for an unprivileged process on a Linux desktop: RealtimeKit, the system
// bus service that grants SCHED_RR (and negative nice values) to threads of users' processes
// within limits it sets. Sound servers and their clients ask it when sched_setscheduler is
// refused, which it is for every ordinary user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>

namespace nalvoro::realtime_kit {

// Asks the service to run thread `thread_id` of this process with SCHED_RR at `priority`,
// lowered to the service's MaxRealtimePriority when that is smaller. Sets this process's
// RLIMIT_RTTIME to the service's RTTimeUSecMax first when it is unset or larger, since the service
// refuses processes that could hog a core. Each call to the service waits at most `time_limit`.
// Fails with a text when there is no system bus, no service, or the service refuses.
std::expected<void, std::string> make_thread_realtime(pid_t thread_id, int priority,
                                                      std::chrono::milliseconds time_limit);

// Asks the service to give thread `thread_id` of this process the nice value `nice_level`
// (raised to the service's MinNiceLevel when that is larger).
std::expected<void, std::string> make_thread_high_priority(pid_t thread_id, int nice_level,
                                                           std::chrono::milliseconds time_limit);

}  // namespace nalvoro::realtime_kit
