// The audio-endpoint operations that the endpoint-management logic needs, as a narrow set of
// interfaces shaped after Windows Core Audio (device enumerator, endpoint collection, endpoint,
// property store, endpoint volume), the undocumented policy-config object that sets default
// endpoints, SetupAPI's media devices and the system UI language.
//
// The logic (default switching, cable volume, branding, queries) is written once over these
// interfaces; backends:
//   win32/  the real COM, IPolicyConfig and SetupAPI calls (Windows)
//   pulse/  PulseAudio stand-ins (Linux): sinks and sources are the endpoints
//   fake/   an in-memory registry with failure injection (tests)
//
// Every method reports a failure as an error text; no method prints or shows anything. Objects
// handed out are released when destroyed (the COM interface they wrap is released then). Each
// object is used by one thread at a time; separate objects may live on separate threads.
// No header of an operating system is included here.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nalvoro {

// Endpoint IDs (UTF-8) in role order console, multimedia, communications.
using EndpointIdList = std::vector<std::string>;

enum class DataFlow : std::uint8_t { render = 0, capture = 1, all = 2 };

// Windows' ERole values, in the order every ID list of this subsystem uses.
enum class Role : std::uint8_t { console = 0, multimedia = 1, communications = 2 };

// Windows' DEVICE_STATE_* bits.
namespace device_state {
inline constexpr std::uint32_t active = 0x1;
inline constexpr std::uint32_t disabled = 0x2;
inline constexpr std::uint32_t not_present = 0x4;
inline constexpr std::uint32_t unplugged = 0x8;
inline constexpr std::uint32_t all = 0xF;
}  // namespace device_state

// The three endpoint properties this subsystem reads and writes.
enum class EndpointProperty : std::uint8_t {
    friendly_name,   // PKEY_Device_FriendlyName: "<description> (<interface name>)"
    description,     // PKEY_Device_DeviceDesc
    interface_name,  // PKEY_DeviceInterface_FriendlyName
};

enum class StoreAccess : std::uint8_t { read, read_write };

// An endpoint's property store, opened for reading or for reading and writing.
class EndpointPropertyStore {
  public:
    virtual ~EndpointPropertyStore() = default;
    // Fails when the value cannot be fetched; a value that exists but is not text (or cannot be
    // converted to text) reads as an empty text. Unpaired UTF-16 surrogates become U+FFFD.
    virtual std::expected<std::string, std::string> read(EndpointProperty property) = 0;
    // Sets a text value (UTF-8); fails on a read-only store, on text that is not UTF-8, or when
    // the system refuses. Takes effect for other readers only after commit().
    virtual std::expected<void, std::string> write(EndpointProperty property,
                                                   std::string_view value) = 0;
    virtual std::expected<void, std::string> commit() = 0;
};

// An endpoint's master volume and mute (IAudioEndpointVolume).
class EndpointVolume {
  public:
    virtual ~EndpointVolume() = default;
    // The master volume as a scalar 0.0 .. 1.0.
    virtual std::expected<float, std::string> master_level() = 0;
    virtual std::expected<void, std::string> set_master_level(float level) = 0;
    virtual std::expected<void, std::string> set_mute(bool muted) = 0;
};

// One audio endpoint (IMMDevice).
class AudioEndpoint {
  public:
    virtual ~AudioEndpoint() = default;
    // The endpoint ID; fails when the system gives none or it is not valid UTF-16.
    virtual std::expected<std::string, std::string> id() = 0;
    virtual std::expected<std::unique_ptr<EndpointPropertyStore>, std::string> open_property_store(
        StoreAccess access) = 0;
    // render or capture (never all).
    virtual std::expected<DataFlow, std::string> data_flow() = 0;
    virtual std::expected<std::unique_ptr<EndpointVolume>, std::string> activate_volume() = 0;
};

// The endpoints one enumeration found (IMMDeviceCollection), in the system's order.
class EndpointCollection {
  public:
    virtual ~EndpointCollection() = default;
    virtual std::expected<std::uint32_t, std::string> count() = 0;
    virtual std::expected<std::unique_ptr<AudioEndpoint>, std::string> item(
        std::uint32_t index) = 0;
};

// IMMDeviceEnumerator.
class DeviceEnumerator {
  public:
    virtual ~DeviceEnumerator() = default;
    // Endpoints of `flow` whose state has a bit of `state_mask`.
    virtual std::expected<std::unique_ptr<EndpointCollection>, std::string> endpoints(
        DataFlow flow, std::uint32_t state_mask) = 0;
    // The default endpoint of `flow` (render or capture) for `role`; fails when there is none.
    virtual std::expected<std::unique_ptr<AudioEndpoint>, std::string> default_endpoint(
        DataFlow flow, Role role) = 0;
};

// The object that sets default endpoints (IPolicyConfig).
class DefaultEndpointSetter {
  public:
    virtual ~DefaultEndpointSetter() = default;
    // `wide_id_nul` is the endpoint ID as UTF-16 code units ending in one NUL unit (to_wide_nul).
    // Fails with the system's text, e.g. for an ID of no endpoint.
    virtual std::expected<void, std::string> set_default_endpoint(std::u16string_view wide_id_nul,
                                                                  Role role) = 0;
};

// The present devices of the media class (SetupAPI), addressed by index.
class MediaDeviceList {
  public:
    virtual ~MediaDeviceList() = default;
    // False once `index` is past the last device (SetupDiEnumDeviceInfo fails).
    virtual bool exists(std::uint32_t index) = 0;
    // Reads the device description (SPDRP_DEVICEDESC, UTF-16LE with a NUL) into `buffer`; fails
    // when it does not fit or cannot be read. Bytes past the value are left as they were.
    virtual std::expected<void, std::string> read_description(std::uint32_t index,
                                                              std::span<std::uint8_t> buffer) = 0;
    // Writes the friendly name (SPDRP_FRIENDLYNAME) as the given UTF-16LE bytes.
    virtual std::expected<void, std::string> write_friendly_name(
        std::uint32_t index, std::span<const std::uint8_t> value) = 0;
};

// Entry point to a platform's endpoint services. Creating the object starts nothing; each call
// below is one operation that prepares what it needs itself (on Windows: COM for the calling
// thread's multithreaded apartment, never uninitialised).
class EndpointServices {
  public:
    virtual ~EndpointServices() = default;
    virtual std::expected<std::unique_ptr<DeviceEnumerator>, std::string> create_enumerator() = 0;
    virtual std::expected<std::unique_ptr<DefaultEndpointSetter>, std::string>
    create_default_setter() = 0;
    // Fails when the system gives no device list at all; an empty list is not a failure.
    virtual std::expected<std::unique_ptr<MediaDeviceList>, std::string> media_devices() = 0;
    // GetUserDefaultUILanguage: a LANGID whose low ten bits are the primary language.
    virtual std::uint16_t user_ui_language() = 0;
};

// The services of this platform: win32 on Windows, PulseAudio on Linux.
std::unique_ptr<EndpointServices> make_platform_endpoint_services();

}  // namespace nalvoro
