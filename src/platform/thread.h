// Named threads that can be joined and asked whether they have finished.
//
// The body runs inside a catch-all: an exception ends only that thread, is reported on standard
// error with the thread's name, and is recorded as a failed end. Destroying a NamedThread that
// still owns its thread joins it; detach() releases it without waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace nalvoro {

class NamedThread {
  public:
    NamedThread() = default;
    NamedThread(NamedThread&&) noexcept = default;
    NamedThread& operator=(NamedThread&& other) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;
    ~NamedThread();

    // Starts `body` on a new thread called `name` (platform default stack size). Fails with the
    // system's text when no thread can be started; `body` is then destroyed unrun.
    static std::expected<NamedThread, std::string> spawn(std::string name,
                                                         std::move_only_function<void()> body);

    // True while this object owns a thread that was neither joined nor detached.
    bool joinable() const { return thread_.joinable(); }
    // Waits for the body to end. Call only when joinable(); never from the thread itself.
    void join();
    // Waits until the body has ended, for at most `limit`; true when it has.
    bool wait_finished(std::chrono::milliseconds limit) const;
    // Lets the thread run on and end by itself.
    void detach();
    // The body has returned or failed.
    bool finished() const;
    // The body ended with an exception.
    bool failed() const;

  private:
    struct Status {
        std::atomic<bool> finished{false};
        std::atomic<bool> failed{false};
    };
    std::thread thread_;
    std::shared_ptr<Status> status_;
};

// Names the calling thread for debuggers and system tools (Linux keeps the first 15 bytes).
void set_current_thread_name(std::string_view name);

// Raises the calling thread to the highest normal priority (Windows THREAD_PRIORITY_HIGHEST,
// Linux a lower nice value). Returns false when the system refuses; the thread then keeps its
// priority.
bool raise_current_thread_priority();

// Raises the calling thread to the priority of a thread that must meet an audio deadline: Linux
// real-time round-robin scheduling at priority 4, just below the sound server's own device
// threads (priority 5 by default), with SCHED_RESET_ON_FORK; where that is refused (every
// ordinary user), the same through RealtimeKit, and failing that nice -11, directly or through
// RealtimeKit, as the sound server itself falls back to. RealtimeKit is asked with a wait of at
// most a second, and not again in this process once it failed. Windows THREAD_PRIORITY_TIME_CRITICAL (the stream
// threads use MMCSS "Pro Audio" themselves). For short pieces of work paced by audio, never for
// a thread that may spin. Returns false when every step is refused; the thread then keeps its
// priority.
bool raise_current_thread_to_audio_priority();

}  // namespace nalvoro
