// An in-memory endpoint registry behind EndpointServices, for tests (target
// nalvoro_winmic_fake).
//
// What it does: endpoints with an ID, data flow, state, description, interface name, volume and
// mute, in enumeration order; default endpoints per data flow and role; a property store that
// keeps writes pending until commit; friendly names formed as Windows forms them
// ("<description> (<interface name>)"); media devices with raw UTF-16 descriptions; a settable
// UI language; failure injection per call (optionally per endpoint ID and role, for a number of
// calls); a count of every call and a log of the default-setting calls.
// What it does not do: notifications, endpoint formats, anything not in EndpointServices.
//
// Thread safety: every method may be called from any thread (one lock guards the registry), so a
// test can inspect the registry while a controller thread drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winmic/endpoint_services.h"

namespace nalvoro {

// The calls a failure can be injected into, one per method of the services' interfaces.
enum class FakeCall : std::uint8_t {
    create_enumerator,
    enumerate,
    count,
    item,
    id,
    open_store,
    read_property,
    write_property,
    commit,
    data_flow,
    activate_volume,
    master_level,
    set_master_level,
    set_mute,
    default_endpoint,
    create_default_setter,
    set_default_endpoint,
    media_devices,
    read_description,
    write_friendly_name,
};
inline constexpr std::size_t kFakeCallCount = 20;
static_assert(static_cast<std::size_t>(FakeCall::write_friendly_name) + 1 == kFakeCallCount,
              "kFakeCallCount must follow the last FakeCall");

struct FakeEndpoint {
    std::string id;
    DataFlow flow = DataFlow::capture;  // render or capture
    std::uint32_t state = device_state::active;
    std::string description;     // PKEY_Device_DeviceDesc
    std::string interface_name;  // PKEY_DeviceInterface_FriendlyName
    float level = 1.0f;
    bool muted = false;

    // "<description> (<interface name>)", or the description alone without an interface name.
    std::string friendly_name() const;
};

struct FakeMediaDevice {
    std::u16string description;         // SPDRP_DEVICEDESC, without its NUL
    std::vector<std::uint8_t> written;  // the last SPDRP_FRIENDLYNAME bytes written, if any
};

struct FakeFailure {
    FakeCall call;
    std::string text = "Unspecified error (0x80004005)";
    std::string endpoint_id = {};  // only calls on this endpoint; empty: every call
    std::optional<Role> role =
        std::nullopt;  // default_endpoint / set_default_endpoint: only this role
    int times = -1;    // how many matching calls fail; -1: all of them
};

struct SetDefaultCall {
    std::string id;  // as UTF-8, without the NUL
    Role role;
    bool succeeded;
};

class FakeEndpointServices final : public EndpointServices {
  public:
    FakeEndpointServices();
    ~FakeEndpointServices() override;
    FakeEndpointServices(const FakeEndpointServices&) = delete;
    FakeEndpointServices& operator=(const FakeEndpointServices&) = delete;

    // --- the registry (test side) ---
    // Appends in enumeration order; an existing ID is replaced in place.
    void add_endpoint(FakeEndpoint endpoint);
    void remove_endpoint(std::string_view id);
    void set_state(std::string_view id, std::uint32_t state);
    void set_volume(std::string_view id, float level, bool muted);
    std::optional<FakeEndpoint> endpoint(std::string_view id) const;
    std::vector<FakeEndpoint> endpoints() const;

    // The default endpoint of `flow` for `role`; an empty ID means none.
    void set_default(DataFlow flow, Role role, std::string id);
    // The same capture endpoint for all three roles.
    void set_default_capture(const std::string& id);
    std::optional<std::string> default_id(DataFlow flow, Role role) const;

    void add_media_device(FakeMediaDevice device);
    std::vector<FakeMediaDevice> media_device_list() const;

    void set_ui_language(std::uint16_t language);

    void inject(FakeFailure failure);
    void clear_failures();
    // How often `call` was made since construction or reset_counts().
    int calls(FakeCall call) const;
    std::vector<SetDefaultCall> set_default_calls() const;
    void reset_counts();

    // --- EndpointServices ---
    std::expected<std::unique_ptr<DeviceEnumerator>, std::string> create_enumerator() override;
    std::expected<std::unique_ptr<DefaultEndpointSetter>, std::string> create_default_setter()
        override;
    std::expected<std::unique_ptr<MediaDeviceList>, std::string> media_devices() override;
    std::uint16_t user_ui_language() override;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace nalvoro
