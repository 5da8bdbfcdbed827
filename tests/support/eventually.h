// Waiting on a condition in tests: polled until it holds or a time limit passes, never a bare
// fixed sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace nalvoro::testing {

// Polls `ready` every `step` until it holds; false when `limit` passed first.
inline bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit,
                       std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace nalvoro::testing
