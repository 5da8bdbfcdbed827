#include "platform/linux/realtime_kit.h"

#include <sys/resource.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>

namespace nalvoro::realtime_kit {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

std::string error_text(const char* what, int code, const sd_bus_error& error) {
    std::string text = std::string("RealtimeKit: ") + what + ": ";
    if (sd_bus_error_is_set(&error) && error.message != nullptr) {
        text += error.message;
    } else {
        text += std::generic_category().message(-code);
    }
    return text;
}

std::expected<Bus, std::string> open_system_bus(std::chrono::milliseconds time_limit) {
    sd_bus* raw = nullptr;
    // Honours DBUS_SYSTEM_BUS_ADDRESS, which is how tests point it at a bus of their own.
    const int r = sd_bus_open_system(&raw);
    if (r < 0) {
        return std::unexpected(std::string("RealtimeKit: no system bus: ") +
                               std::generic_category().message(-r));
    }
    Bus bus(raw);
    const auto usec = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(time_limit).count());
    sd_bus_set_method_call_timeout(bus.get(), usec);
    return bus;
}

template <typename T>
std::expected<T, std::string> read_property(sd_bus* bus, const char* name, char type) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    T value{};
    const int r = sd_bus_get_property_trivial(bus, kService, kPath, kInterface, name, &error,
                                              type, &value);
    if (r < 0) {
        std::string text = error_text(name, r, error);
        sd_bus_error_free(&error);
        return std::unexpected(std::move(text));
    }
    return value;
}

// The service only serves processes whose RLIMIT_RTTIME is at most its own limit: a thread that
// runs that long without sleeping gets SIGXCPU instead of freezing the desktop.
std::expected<void, std::string> limit_realtime_cpu(sd_bus* bus) {
    const auto allowed = read_property<std::int64_t>(bus, "RTTimeUSecMax", 'x');
    if (!allowed) {
        return std::unexpected(allowed.error());
    }
    rlimit current{};
    if (getrlimit(RLIMIT_RTTIME, &current) != 0) {
        return std::unexpected(std::string("RealtimeKit: RLIMIT_RTTIME: ") +
                               std::generic_category().message(errno));
    }
    const auto most = static_cast<rlim_t>(std::max<std::int64_t>(*allowed, 0));
    if (current.rlim_max != RLIM_INFINITY && current.rlim_max <= most) {
        return {};
    }
    const rlimit lowered{.rlim_cur = std::min(current.rlim_cur, most), .rlim_max = most};
    if (setrlimit(RLIMIT_RTTIME, &lowered) != 0) {
        return std::unexpected(std::string("RealtimeKit: RLIMIT_RTTIME: ") +
                               std::generic_category().message(errno));
    }
    return {};
}

// `value` is passed as it is typed: std::uint32_t for "tu", std::int32_t for "ti".
template <typename Value>
std::expected<void, std::string> call(sd_bus* bus, const char* method, const char* signature,
                                      std::uint64_t thread_id, Value value) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus, kService, kPath, kInterface, method, &error, nullptr,
                                     signature, thread_id, value);
    if (r < 0) {
        std::string text = error_text(method, r, error);
        sd_bus_error_free(&error);
        return std::unexpected(std::move(text));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> make_thread_realtime(pid_t thread_id, int priority,
                                                      std::chrono::milliseconds time_limit) {
    auto bus = open_system_bus(time_limit);
    if (!bus) {
        return std::unexpected(bus.error());
    }
    const auto highest = read_property<std::int32_t>(bus->get(), "MaxRealtimePriority", 'i');
    if (!highest) {
        return std::unexpected(highest.error());
    }
    if (auto limited = limit_realtime_cpu(bus->get()); !limited) {
        return limited;
    }
    return call(bus->get(), "MakeThreadRealtime", "tu", static_cast<std::uint64_t>(thread_id),
                static_cast<std::uint32_t>(std::max(std::min(priority, *highest), 0)));
}

std::expected<void, std::string> make_thread_high_priority(pid_t thread_id, int nice_level,
                                                           std::chrono::milliseconds time_limit) {
    auto bus = open_system_bus(time_limit);
    if (!bus) {
        return std::unexpected(bus.error());
    }
    const auto lowest = read_property<std::int32_t>(bus->get(), "MinNiceLevel", 'i');
    if (!lowest) {
        return std::unexpected(lowest.error());
    }
    return call(bus->get(), "MakeThreadHighPriority", "ti", static_cast<std::uint64_t>(thread_id),
                static_cast<std::int32_t>(std::max(nice_level, *lowest)));
}

}  // namespace nalvoro::realtime_kit
