// A PulseAudio client connection on a threaded main loop of its own, with every wait for the
// server bounded: connecting, each request, each state the caller waits for. The sound layer's
// listings and streams and the endpoint services are built on it; each says its failures in its
// own words.
//
// Requests, waits and the lost-connection handler are used with the loop locked: by the owner
// through LoopLock, or on the loop's thread inside libpulse's callbacks, where the lock is held.
#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <memory>
#include <string>

namespace nalvoro::pulse {

// The name the server shows for every connection of the program.
inline constexpr const char* kClientName = "Nalvoro";

// A local server answers in milliseconds; this bounds one that hangs.
inline constexpr pa_usec_t kServerTimeLimit = 5 * PA_USEC_PER_SEC;

// libpulse's text for an error code.
std::string pulse_text(int error_code);

// Ends every wait of every client in this process at once, as if the time limit had run out, and
// every later one too, connecting included: a program that is quitting does not wait for a server
// that hangs. resume_waits() lets the waits run again (tests).
void abandon_waits();
void resume_waits();

// Holds the main loop's lock for a scope. Never used on the loop's own thread, where the lock is
// already held while callbacks run.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

// Why open() failed.
struct ConnectFailure {
    enum class Step {
        loop,     // no memory for the main loop
        context,  // no memory for the context
        refused,  // the server is not there or refused us: `code` says why
        thread,   // the loop's thread did not start
        late,     // the server did not answer within the time limit
    };
    Step step;
    int code = 0;
};

// How a request ended.
enum class Answer {
    done,    // the server answered (the request's own callback says whether it agreed)
    failed,  // no request was made, or the connection failed meanwhile
    late,    // the server did not answer within the time limit; the request is cancelled
};

class Client {
  public:
    // Owners may install a handler that the loop thread calls (lock held) when an established
    // connection is lost.
    using LostHandler = void (*)(void* owner, int error_code);

    // Connects to the server libpulse's usual rules find (PULSE_SERVER and friends); never starts
    // one. `thread_name` names the loop's thread.
    static std::expected<std::unique_ptr<Client>, ConnectFailure> open(const char* thread_name);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    void set_lost_handler(LostHandler handler, void* owner) {
        lost_handler_ = handler;
        lost_owner_ = owner;
    }

    // Waits until `op` is done or cancelled, then releases it. Takes a null `op` (a request
    // libpulse would not make) as failed.
    Answer wait(pa_operation* op);

    // Waits until `ready()` holds, checking it after every signal of the loop, for at most the
    // time limit; false when time ran out first.
    template <typename Ready>
    bool wait_until(Ready ready) {
        if (ready()) {
            return true;
        }
        if (waits_abandoned()) {
            return false;
        }
        Timer timer{loop_, false};
        pa_time_event* event = start_timer(timer);
        while (!ready() && !timer.expired && !waits_abandoned()) {
            pa_threaded_mainloop_wait(loop_);
        }
        stop_timer(event);
        return ready();
    }

    // The text of a wait that ran out of time.
    static std::string no_answer_text();

    // The context's last error, as text.
    std::string error_text() const { return pulse_text(pa_context_errno(context_)); }

  private:
    struct Timer {
        pa_threaded_mainloop* loop;
        bool expired;
    };

    Client() = default;
    static bool waits_abandoned();
    std::expected<void, ConnectFailure> connect(const char* thread_name);
    pa_time_event* start_timer(Timer& timer);
    void stop_timer(pa_time_event* event);
    static void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* timer);
    static void on_state(pa_context* context, void* self_pointer);
    static void on_operation(pa_operation*, void* loop);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;  // loop thread and owner under the loop lock
    LostHandler lost_handler_ = nullptr;
    void* lost_owner_ = nullptr;
};

}  // namespace nalvoro::pulse
