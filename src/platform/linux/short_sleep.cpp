// Linux side of short_sleep.h: nanosleep is already precise to tens of microseconds.
#include <thread>
#include <utility>

#include "platform/short_sleep.h"

namespace nalvoro {

ShortSleeper::ShortSleeper() = default;

ShortSleeper::ShortSleeper(ShortSleeper&& other) noexcept
    : timer_(std::exchange(other.timer_, nullptr)) {}

ShortSleeper::~ShortSleeper() = default;

void ShortSleeper::sleep(std::chrono::microseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace nalvoro
