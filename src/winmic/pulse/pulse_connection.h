// A short-lived, blocking connection to the PulseAudio server for the endpoint stand-ins, on the
// shared client (platform/linux/pulse_client.h): every request waited for with a time limit, its
// failure said as "PulseAudio: ..." text. Used from one thread at a time.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvoro::pulse {

class Client;

// What the endpoint stand-ins need of a sink or a source.
struct DeviceInfo {
    bool is_source = false;
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    pa_cvolume volume{};
    bool muted = false;
};

struct ServerDefaults {
    std::string sink;    // empty when the server has none
    std::string source;  // empty when the server has none
};

struct ModuleInfo {
    std::string name;
    std::string argument;
};

// Collects the entries of a list request; `failed` is set when the server refused it.
template <typename Item>
struct Gathered {
    std::vector<Item> items;
    bool failed = false;
};

class Connection {
  public:
    // Connects to the server libpulse's usual rules find (PULSE_SERVER and friends); never
    // starts a server.
    static std::expected<std::shared_ptr<Connection>, std::string> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::expected<std::vector<DeviceInfo>, std::string> sinks();
    std::expected<std::vector<DeviceInfo>, std::string> sources();
    // The device with this index right now.
    std::expected<DeviceInfo, std::string> device(bool is_source, std::uint32_t index);
    // How the server resolves `key` (a name, or failing that an index) for that kind of device.
    std::expected<DeviceInfo, std::string> resolve(bool is_source, const std::string& key);
    std::expected<ServerDefaults, std::string> defaults();
    std::expected<std::vector<ModuleInfo>, std::string> modules();
    // The server address this connection uses, as libpulse reports it.
    std::string server() const;

    std::expected<void, std::string> set_volume(bool is_source, std::uint32_t index,
                                                const pa_cvolume& volume);
    std::expected<void, std::string> set_mute(bool is_source, std::uint32_t index, bool muted);
    std::expected<void, std::string> set_default(bool is_source, const std::string& name);

  private:
    explicit Connection(std::unique_ptr<Client> client);
    // Waits (loop locked) until `op` is done; cancels it on timeout or a broken connection.
    std::expected<void, std::string> wait(pa_operation* op);
    // wait(), then the server's error when the request was `refused` (set by its callback).
    std::expected<void, std::string> run(pa_operation* op, const bool& refused);
    // A list request (pa_context_get_sink_info_list and its kind): every entry it brings,
    // converted by `Convert`, once the server has answered; otherwise the failure.
    template <typename Info>
    using ListRequest = pa_operation* (*)(pa_context*,
                                          void (*)(pa_context*, const Info*, int, void*), void*);
    template <typename Info, typename Item, Item (*Convert)(const Info&)>
    std::expected<std::vector<Item>, std::string> list(ListRequest<Info> request);
    // wait() for a request about one device; "No such entity" when none came back.
    std::expected<DeviceInfo, std::string> only_device(pa_operation* op,
                                                       Gathered<DeviceInfo>& gathered);
    std::string error_text() const;

    std::unique_ptr<Client> client_;
    pa_context* context_ = nullptr;  // the client's
};

}  // namespace nalvoro::pulse
