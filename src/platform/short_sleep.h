// Sleeps of about a millisecond. Windows' Sleep rounds up to the system timer tick (often
// 15.6 ms), far too coarse for a loop that polls audio every millisecond; there a
// high-resolution waitable timer is used where the system offers one. One sleeper per thread.
#pragma once

#include <chrono>

namespace nalvoro {

class ShortSleeper {
  public:
    ShortSleeper();  // may create a timer object: make it before a real-time loop, not in it
    ShortSleeper(ShortSleeper&& other) noexcept;
    ShortSleeper& operator=(ShortSleeper&&) = delete;
    ShortSleeper(const ShortSleeper&) = delete;
    ShortSleeper& operator=(const ShortSleeper&) = delete;
    ~ShortSleeper();

    // Blocks the calling thread for about `duration` (never much less).
    void sleep(std::chrono::microseconds duration);

  private:
    void* timer_ = nullptr;  // Windows: the waitable timer's HANDLE, when there is one
};

}  // namespace nalvoro
