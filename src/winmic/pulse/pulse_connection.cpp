#include "winmic/pulse/pulse_connection.h"

#include "platform/linux/pulse_client.h"

namespace nalvoro::pulse {
namespace {

constexpr const char* kNoAnswerText = "the PulseAudio server did not answer in time";

std::string failure_text(int error_code) {
    return "PulseAudio: " + pulse_text(error_code);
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

// Records whether the server refused a request that only reports success.
void on_result(pa_context*, int success, void* userdata) {
    *static_cast<bool*>(userdata) = success == 0;
}

}  // namespace

std::expected<std::shared_ptr<Connection>, std::string> Connection::open() {
    auto client = Client::open("endpoints");
    if (client) {
        return std::shared_ptr<Connection>(new Connection(std::move(*client)));
    }
    using Step = ConnectFailure::Step;
    switch (client.error().step) {
        case Step::loop:
            return std::unexpected(std::string("cannot create a PulseAudio main loop"));
        case Step::context:
            return std::unexpected(std::string("cannot create a PulseAudio context"));
        case Step::refused:
            break;
        case Step::thread:
            return std::unexpected(std::string("cannot start the PulseAudio main loop's thread"));
        case Step::late:
            return std::unexpected(std::string(kNoAnswerText));
    }
    return std::unexpected(failure_text(client.error().code));
}

Connection::Connection(std::unique_ptr<Client> client)
    : client_(std::move(client)), context_(client_->context()) {}

Connection::~Connection() = default;

std::string Connection::error_text() const {
    return failure_text(pa_context_errno(context_));
}

std::string Connection::server() const {
    LoopLock lock(client_->loop());
    const char* server = pa_context_get_server(context_);
    return server ? server : "";
}

std::expected<void, std::string> Connection::wait(pa_operation* op) {
    switch (client_->wait(op)) {
        case Answer::done:
            return {};
        case Answer::late:
            return std::unexpected(std::string(kNoAnswerText));
        case Answer::failed:
            break;
    }
    return std::unexpected(error_text());
}

std::expected<void, std::string> Connection::run(pa_operation* op, const bool& refused) {
    auto waited = wait(op);
    if (waited && refused) {
        return std::unexpected(error_text());
    }
    return waited;
}

template <typename Info, typename Item, Item (*Convert)(const Info&)>
std::expected<std::vector<Item>, std::string> Connection::list(ListRequest<Info> request) {
    LoopLock lock(client_->loop());
    Gathered<Item> gathered;
    if (auto done = run(request(context_, gather<Info, Item, Convert>, &gathered), gathered.failed);
        !done) {
        return std::unexpected(done.error());
    }
    return std::move(gathered.items);
}

std::expected<std::vector<DeviceInfo>, std::string> Connection::sinks() {
    return list<pa_sink_info, DeviceInfo, from_sink>(pa_context_get_sink_info_list);
}

std::expected<std::vector<DeviceInfo>, std::string> Connection::sources() {
    return list<pa_source_info, DeviceInfo, from_source>(pa_context_get_source_info_list);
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
    LoopLock lock(client_->loop());
    Gathered<DeviceInfo> gathered;
    return only_device(
        is_source ? pa_context_get_source_info_by_index(
                        context_, index, gather<pa_source_info, DeviceInfo, from_source>, &gathered)
                  : pa_context_get_sink_info_by_index(
                        context_, index, gather<pa_sink_info, DeviceInfo, from_sink>, &gathered),
        gathered);
}

std::expected<DeviceInfo, std::string> Connection::resolve(bool is_source, const std::string& key) {
    LoopLock lock(client_->loop());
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
    LoopLock lock(client_->loop());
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
    return list<pa_module_info, ModuleInfo, from_module>(pa_context_get_module_info_list);
}

std::expected<void, std::string> Connection::set_volume(bool is_source, std::uint32_t index,
                                                        const pa_cvolume& volume) {
    LoopLock lock(client_->loop());
    bool refused = false;
    return run(
        is_source
            ? pa_context_set_source_volume_by_index(context_, index, &volume, on_result, &refused)
            : pa_context_set_sink_volume_by_index(context_, index, &volume, on_result, &refused),
        refused);
}

std::expected<void, std::string> Connection::set_mute(bool is_source, std::uint32_t index,
                                                      bool muted) {
    LoopLock lock(client_->loop());
    bool refused = false;
    return run(
        is_source ? pa_context_set_source_mute_by_index(context_, index, muted, on_result, &refused)
                  : pa_context_set_sink_mute_by_index(context_, index, muted, on_result, &refused),
        refused);
}

std::expected<void, std::string> Connection::set_default(bool is_source, const std::string& name) {
    LoopLock lock(client_->loop());
    bool refused = false;
    return run(is_source
                   ? pa_context_set_default_source(context_, name.c_str(), on_result, &refused)
                   : pa_context_set_default_sink(context_, name.c_str(), on_result, &refused),
               refused);
}

}  // namespace nalvoro::pulse
