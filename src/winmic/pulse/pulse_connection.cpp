#include "winmic/pulse/pulse_connection.h"

#include <chrono>

namespace nalvoro::pulse {
namespace {

// A request of a local server takes milliseconds; this bounds a server that hangs.
constexpr auto kTimeLimit = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

// Runs one iteration of `loop` waiting at most until `deadline`; false when time is up or the
// loop failed.
bool iterate(pa_mainloop* loop, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return false;
    }
    if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
        pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
        return false;
    }
    return true;
}

// Sinks and sources carry the same fields under two struct types.
template <typename Info, bool IsSource>
DeviceInfo device_info(const Info& info) {
    return {IsSource,
            info.index,
            info.name ? info.name : "",
            info.description ? info.description : "",
            info.volume,
            info.mute != 0};
}

constexpr auto from_sink = device_info<pa_sink_info, false>;
constexpr auto from_source = device_info<pa_source_info, true>;

template <typename Info, typename Item, Item (*Convert)(const Info&)>
void gather(pa_context*, const Info* info, int eol, void* userdata) {
    auto* gathered = static_cast<Gathered<Item>*>(userdata);
    if (eol < 0) {
        gathered->failed = true;
    } else if (eol == 0 && info != nullptr) {
        gathered->items.push_back(Convert(*info));
    }
}

ModuleInfo from_module(const pa_module_info& info) {
    return {info.name ? info.name : "", info.argument ? info.argument : ""};
}

// The gathered entries once the request is through, else its failure.
template <typename Item>
std::expected<std::vector<Item>, std::string> items_or_error(
    std::expected<void, std::string> outcome, Gathered<Item>& gathered) {
    if (!outcome) {
        return std::unexpected(outcome.error());
    }
    return std::move(gathered.items);
}

// Records whether the server refused a request that only reports success.
void on_result(pa_context*, int success, void* userdata) {
    *static_cast<bool*>(userdata) = success == 0;
}

}  // namespace

std::expected<std::shared_ptr<Connection>, std::string> Connection::open() {
    std::shared_ptr<Connection> connection(new Connection());
    connection->loop_ = pa_mainloop_new();
    if (connection->loop_ == nullptr) {
        return std::unexpected(std::string("cannot create a PulseAudio main loop"));
    }
    connection->context_ = pa_context_new(pa_mainloop_get_api(connection->loop_), "Nalvoro");
    if (connection->context_ == nullptr) {
        return std::unexpected(std::string("cannot create a PulseAudio context"));
    }
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return std::unexpected(connection->error_text());
    }
    const auto deadline = Clock::now() + kTimeLimit;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(connection->context_);
        if (state == PA_CONTEXT_READY) {
            return connection;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return std::unexpected(connection->error_text());
        }
        if (!iterate(connection->loop_, deadline)) {
            return std::unexpected(std::string("the PulseAudio server did not answer in time"));
        }
    }
}

Connection::~Connection() {
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) {
        pa_mainloop_free(loop_);
    }
}

std::string Connection::error_text() const {
    return std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_));
}

std::string Connection::server() const {
    const char* server = pa_context_get_server(context_);
    return server ? server : "";
}

std::expected<void, std::string> Connection::wait(pa_operation* op) {
    if (op == nullptr) {
        return std::unexpected(error_text());
    }
    const auto deadline = Clock::now() + kTimeLimit;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        const bool broken = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
        if (broken || !iterate(loop_, deadline)) {
            // Cancelling keeps the callback from touching the caller's data later.
            pa_operation_cancel(op);
            pa_operation_unref(op);
            return std::unexpected(broken ? error_text()
                                          : "the PulseAudio server did not answer in time");
        }
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    if (!done) {
        return std::unexpected(error_text());
    }
    return {};
}

std::expected<void, std::string> Connection::run(pa_operation* op, const bool& refused) {
    auto waited = wait(op);
    if (waited && refused) {
        return std::unexpected(error_text());
    }
    return waited;
}

std::expected<std::vector<DeviceInfo>, std::string> Connection::sinks() {
    Gathered<DeviceInfo> gathered;
    return items_or_error(run(pa_context_get_sink_info_list(
                                  context_, gather<pa_sink_info, DeviceInfo, from_sink>, &gathered),
                              gathered.failed),
                          gathered);
}

std::expected<std::vector<DeviceInfo>, std::string> Connection::sources() {
    Gathered<DeviceInfo> gathered;
    return items_or_error(
        run(pa_context_get_source_info_list(
                context_, gather<pa_source_info, DeviceInfo, from_source>, &gathered),
            gathered.failed),
        gathered);
}

std::expected<DeviceInfo, std::string> Connection::only_device(pa_operation* op,
                                                               Gathered<DeviceInfo>& gathered) {
    auto waited = wait(op);
    if (!waited) {
        return std::unexpected(waited.error());
    }
    if (gathered.failed || gathered.items.empty()) {
        return std::unexpected(std::string("PulseAudio: No such entity"));
    }
    return std::move(gathered.items.front());
}

std::expected<DeviceInfo, std::string> Connection::device(bool is_source, std::uint32_t index) {
    Gathered<DeviceInfo> gathered;
    return only_device(
        is_source ? pa_context_get_source_info_by_index(
                        context_, index, gather<pa_source_info, DeviceInfo, from_source>, &gathered)
                  : pa_context_get_sink_info_by_index(
                        context_, index, gather<pa_sink_info, DeviceInfo, from_sink>, &gathered),
        gathered);
}

std::expected<DeviceInfo, std::string> Connection::resolve(bool is_source, const std::string& key) {
    Gathered<DeviceInfo> gathered;
    return only_device(
        is_source
            ? pa_context_get_source_info_by_name(
                  context_, key.c_str(), gather<pa_source_info, DeviceInfo, from_source>, &gathered)
            : pa_context_get_sink_info_by_name(
                  context_, key.c_str(), gather<pa_sink_info, DeviceInfo, from_sink>, &gathered),
        gathered);
}

std::expected<ServerDefaults, std::string> Connection::defaults() {
    ServerDefaults result;
    auto callback = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* out = static_cast<ServerDefaults*>(userdata);
        if (info != nullptr) {
            out->sink = info->default_sink_name ? info->default_sink_name : "";
            out->source = info->default_source_name ? info->default_source_name : "";
        }
    };
    auto waited = wait(pa_context_get_server_info(context_, callback, &result));
    if (!waited) {
        return std::unexpected(waited.error());
    }
    return result;
}

std::expected<std::vector<ModuleInfo>, std::string> Connection::modules() {
    Gathered<ModuleInfo> gathered;
    return items_or_error(
        run(pa_context_get_module_info_list(
                context_, gather<pa_module_info, ModuleInfo, from_module>, &gathered),
            gathered.failed),
        gathered);
}

std::expected<void, std::string> Connection::set_volume(bool is_source, std::uint32_t index,
                                                        const pa_cvolume& volume) {
    bool refused = false;
    return run(
        is_source
            ? pa_context_set_source_volume_by_index(context_, index, &volume, on_result, &refused)
            : pa_context_set_sink_volume_by_index(context_, index, &volume, on_result, &refused),
        refused);
}

std::expected<void, std::string> Connection::set_mute(bool is_source, std::uint32_t index,
                                                      bool muted) {
    bool refused = false;
    return run(
        is_source ? pa_context_set_source_mute_by_index(context_, index, muted, on_result, &refused)
                  : pa_context_set_sink_mute_by_index(context_, index, muted, on_result, &refused),
        refused);
}

std::expected<void, std::string> Connection::set_default(bool is_source, const std::string& name) {
    bool refused = false;
    return run(is_source
                   ? pa_context_set_default_source(context_, name.c_str(), on_result, &refused)
                   : pa_context_set_default_sink(context_, name.c_str(), on_result, &refused),
               refused);
}

}  // namespace nalvoro::pulse
