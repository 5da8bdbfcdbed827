#include "platform/linux/pulse_client.h"

#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/server_waits.h"

namespace nalvoro::pulse {
namespace {

std::atomic<bool> g_abandoned{false};
// The loops of the clients alive now, so abandon_waits() can wake their waits. Taken without any
// loop's lock held, and never taken inside one.
std::mutex g_loops_lock;
std::vector<pa_threaded_mainloop*> g_loops;

void add_loop(pa_threaded_mainloop* loop) {
    const std::lock_guard lock(g_loops_lock);
    g_loops.push_back(loop);
}

void remove_loop(pa_threaded_mainloop* loop) {
    const std::lock_guard lock(g_loops_lock);
    std::erase(g_loops, loop);
}

}  // namespace

void abandon_waits() {
    g_abandoned.store(true);
    const std::lock_guard lock(g_loops_lock);
    for (pa_threaded_mainloop* loop : g_loops) {
        // Under the loop's lock, so a waiter between its check and its wait cannot miss this.
        LoopLock loop_lock(loop);
        pa_threaded_mainloop_signal(loop, 0);
    }
}

void resume_waits() { g_abandoned.store(false); }

bool Client::waits_abandoned() { return g_abandoned.load(); }

std::string pulse_text(int error_code) {
    const char* text = pa_strerror(error_code);
    return text != nullptr ? std::string(text) : "error " + std::to_string(error_code);
}

std::expected<std::unique_ptr<Client>, ConnectFailure> Client::open(const char* thread_name) {
    std::unique_ptr<Client> client(new Client());
    if (auto connected = client->connect(thread_name); !connected) {
        return std::unexpected(connected.error());
    }
    return client;
}

Client::~Client() {
    if (loop_ == nullptr) {
        return;
    }
    remove_loop(loop_);
    if (context_ != nullptr) {
        LoopLock lock(loop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    // The loop's thread is joined here; nothing of ours runs on it after this line.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

std::expected<void, ConnectFailure> Client::connect(const char* thread_name) {
    using Step = ConnectFailure::Step;
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        return std::unexpected(ConnectFailure{Step::loop});
    }
    pa_threaded_mainloop_set_name(loop_, thread_name);
    add_loop(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
    if (context_ == nullptr) {
        return std::unexpected(ConnectFailure{Step::context});
    }
    pa_context_set_state_callback(context_, &Client::on_state, this);
    // Never spawn a server as a side effect: the program uses the one that runs.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return std::unexpected(ConnectFailure{Step::refused, pa_context_errno(context_)});
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        return std::unexpected(ConnectFailure{Step::thread});
    }
    LoopLock lock(loop_);
    const bool settled = wait_until([this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
        return std::unexpected(ConnectFailure{Step::late});
    }
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return std::unexpected(ConnectFailure{Step::refused, pa_context_errno(context_)});
    }
    ready_ = true;
    return {};
}

Answer Client::wait(pa_operation* op) {
    if (op == nullptr) {
        return Answer::failed;
    }
    // Wakes the wait below whatever the request's own callback does.
    pa_operation_set_state_callback(op, &Client::on_operation, loop_);
    const bool answered =
        wait_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!answered) {
        // Cancelling keeps the request's callback from touching the caller's data later.
        pa_operation_cancel(op);
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    if (done) {
        return Answer::done;
    }
    return answered ? Answer::failed : Answer::late;
}

std::string Client::no_answer_text() {
    return "the sound server did not answer within " +
           std::to_string(kServerTimeLimit / PA_USEC_PER_SEC) + " s";
}

pa_time_event* Client::start_timer(Timer& timer) {
    return pa_context_rttime_new(context_, pa_rtclock_now() + kServerTimeLimit, &Client::on_timer,
                                 &timer);
}

void Client::stop_timer(pa_time_event* event) {
    if (event != nullptr) {
        pa_threaded_mainloop_get_api(loop_)->time_free(event);
    }
}

void Client::on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* timer) {
    auto* t = static_cast<Timer*>(timer);
    t->expired = true;
    pa_threaded_mainloop_signal(t->loop, 0);
}

void Client::on_state(pa_context* context, void* self_pointer) {
    auto* self = static_cast<Client*>(self_pointer);
    const pa_context_state_t state = pa_context_get_state(context);
    if (self->ready_ && !PA_CONTEXT_IS_GOOD(state) && self->lost_handler_ != nullptr) {
        self->lost_handler_(self->lost_owner_, pa_context_errno(context));
    }
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void Client::on_operation(pa_operation*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace nalvoro::pulse

namespace nalvoro {

void abandon_sound_server_waits() { pulse::abandon_waits(); }

void resume_sound_server_waits() { pulse::resume_waits(); }

}  // namespace nalvoro
