#include "platform/thread.h"

#include <exception>
#include <system_error>
#include <utility>

#include "platform/diagnostics.h"

namespace nalvoro {

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        if (thread_.joinable()) {
            thread_.join();
        }
        thread_ = std::move(other.thread_);
        status_ = std::move(other.status_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::expected<NamedThread, std::string> NamedThread::spawn(std::string name,
                                                           std::move_only_function<void()> body) {
    NamedThread named;
    named.status_ = std::make_shared<Status>();
    try {
        named.thread_ = std::thread(
            [status = named.status_, name = std::move(name), body = std::move(body)]() mutable {
                set_current_thread_name(name);
                try {
                    body();
                } catch (const std::exception& e) {
                    print_diagnostic(name + ": " + e.what());
                    status->failed.store(true, std::memory_order_relaxed);
                } catch (...) {
                    print_diagnostic(name + ": unknown failure");
                    status->failed.store(true, std::memory_order_relaxed);
                }
                // Release: whoever sees `finished` also sees `failed` and the body's writes.
                status->finished.store(true, std::memory_order_release);
            });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return named;
}

void NamedThread::join() {
    thread_.join();
}

void NamedThread::detach() {
    if (thread_.joinable()) {
        thread_.detach();
    }
}

bool NamedThread::wait_finished(std::chrono::milliseconds limit) const {
    // Polled: this is for the end of a thread's life, where a millisecond does not matter.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!finished()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool NamedThread::finished() const {
    return status_ && status_->finished.load(std::memory_order_acquire);
}

bool NamedThread::failed() const {
    return finished() && status_->failed.load(std::memory_order_relaxed);
}

}  // namespace nalvoro
