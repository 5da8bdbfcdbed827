// Windows side of short_sleep.h: a waitable timer created with
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later) wakes within about half a
// millisecond; without one (older systems, Wine) it falls back to Sleep.
#include <windows.h>

#include <utility>

#include "platform/short_sleep.h"

namespace nalvoro {
namespace {

// Not in every MinGW-w64 header set.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

}  // namespace

ShortSleeper::ShortSleeper()
    : timer_(CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS)) {}

ShortSleeper::ShortSleeper(ShortSleeper&& other) noexcept
    : timer_(std::exchange(other.timer_, nullptr)) {}

ShortSleeper::~ShortSleeper() {
    if (timer_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(timer_));
    }
}

void ShortSleeper::sleep(std::chrono::microseconds duration) {
    if (timer_ != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(duration.count()) * 10;  // relative, 100 ns units
        if (SetWaitableTimer(static_cast<HANDLE>(timer_), &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(static_cast<HANDLE>(timer_), INFINITE) == WAIT_OBJECT_0) {
            return;
        }
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    Sleep(static_cast<DWORD>(ms));
}

}  // namespace nalvoro
