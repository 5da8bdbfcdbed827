#include "winmic/fake/fake_endpoint_services.h"
#include "winmic/staged_names.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "platform/utf.h"

namespace nalvoro {
namespace {

// The texts Windows gives for the failures the fake imitates.
constexpr const char* kNotFound = "Element not found. (0x80070490)";
constexpr const char* kInvalidArgument = "The parameter is incorrect. (0x80070057)";
constexpr const char* kAccessDenied = "Access is denied. (0x80070005)";
constexpr const char* kTooSmall =
    "The data area passed to a system call is too small. (0x8007007A)";

}  // namespace

std::string FakeEndpoint::friendly_name() const {
    if (interface_name.empty()) {
        return description;
    }
    return description + " (" + interface_name + ")";
}

struct FakeEndpointServices::State {
    mutable std::mutex lock;
    std::vector<FakeEndpoint> endpoints;
    std::map<std::pair<DataFlow, Role>, std::string> defaults;
    std::vector<FakeMediaDevice> media;
    std::uint16_t ui_language = 0x0409;
    std::vector<FakeFailure> failures;
    std::array<int, kFakeCallCount> counts{};
    std::vector<SetDefaultCall> set_default_log;

    // Counts the call and gives the injected failure's text when one matches. Hold `lock`.
    std::expected<void, std::string> enter(FakeCall call, std::string_view endpoint_id = {},
                                           std::optional<Role> role = std::nullopt) {
        ++counts[static_cast<std::size_t>(call)];
        for (FakeFailure& failure : failures) {
            if (failure.call != call || failure.times == 0) {
                continue;
            }
            if (!failure.endpoint_id.empty() && failure.endpoint_id != endpoint_id) {
                continue;
            }
            if (failure.role && failure.role != role) {
                continue;
            }
            if (failure.times > 0) {
                --failure.times;
            }
            return std::unexpected(failure.text);
        }
        return {};
    }

    FakeEndpoint* find(std::string_view id) {
        const auto it = std::find_if(endpoints.begin(), endpoints.end(),
                                     [&](const FakeEndpoint& e) { return e.id == id; });
        return it == endpoints.end() ? nullptr : &*it;
    }

    // enter(), then the endpoint a handle names, which must still be there. Hold `lock`.
    std::expected<FakeEndpoint*, std::string> enter_endpoint(FakeCall call, std::string_view id) {
        if (auto entered = enter(call, id); !entered) {
            return std::unexpected(entered.error());
        }
        FakeEndpoint* endpoint = find(id);
        if (endpoint == nullptr) {
            return std::unexpected(std::string(kNotFound));
        }
        return endpoint;
    }
};

namespace {

using State = FakeEndpointServices::State;

class FakeVolume final : public EndpointVolume {
  public:
    FakeVolume(std::shared_ptr<State> state, std::string id)
        : state_(std::move(state)), id_(std::move(id)) {}

    std::expected<float, std::string> master_level() override {
        std::lock_guard guard(state_->lock);
        const auto endpoint = state_->enter_endpoint(FakeCall::master_level, id_);
        if (!endpoint) {
            return std::unexpected(endpoint.error());
        }
        return (*endpoint)->level;
    }

    std::expected<void, std::string> set_master_level(float level) override {
        std::lock_guard guard(state_->lock);
        const auto endpoint = state_->enter_endpoint(FakeCall::set_master_level, id_);
        if (!endpoint) {
            return std::unexpected(endpoint.error());
        }
        if (level < 0.0f || level > 1.0f) {
            return std::unexpected(std::string(kInvalidArgument));
        }
        (*endpoint)->level = level;
        return {};
    }

    std::expected<void, std::string> set_mute(bool muted) override {
        std::lock_guard guard(state_->lock);
        const auto endpoint = state_->enter_endpoint(FakeCall::set_mute, id_);
        if (!endpoint) {
            return std::unexpected(endpoint.error());
        }
        (*endpoint)->muted = muted;
        return {};
    }

  private:
    std::shared_ptr<State> state_;
    std::string id_;
};

class FakeStore final : public EndpointPropertyStore {
  public:
    FakeStore(std::shared_ptr<State> state, std::string id, StoreAccess access)
        : state_(std::move(state)), id_(std::move(id)), access_(access) {}

    std::expected<std::string, std::string> read(EndpointProperty property) override {
        std::lock_guard guard(state_->lock);
        const auto endpoint = state_->enter_endpoint(FakeCall::read_property, id_);
        if (!endpoint) {
            return std::unexpected(endpoint.error());
        }
        // A store reads back what was set through it, committed or not.
        FakeEndpoint view = **endpoint;
        view.description = staged_.description.value_or(view.description);
        view.interface_name = staged_.interface_name.value_or(view.interface_name);
        switch (property) {
            case EndpointProperty::friendly_name:
                return view.friendly_name();
            case EndpointProperty::description:
                return view.description;
            case EndpointProperty::interface_name:
                return view.interface_name;
        }
        return std::string();
    }

    std::expected<void, std::string> write(EndpointProperty property,
                                           std::string_view value) override {
        std::lock_guard guard(state_->lock);
        if (auto entered = state_->enter(FakeCall::write_property, id_); !entered) {
            return entered;
        }
        if (access_ != StoreAccess::read_write) {
            return std::unexpected(std::string(kAccessDenied));
        }
        if (!is_valid_utf8(value)) {
            return std::unexpected(std::string(kInvalidArgument));
        }
        if (!staged_.stage(property, value)) {
            // The friendly name is formed from the other two, as Windows does.
            return std::unexpected(std::string(kAccessDenied));
        }
        return {};
    }

    std::expected<void, std::string> commit() override {
        std::lock_guard guard(state_->lock);
        if (auto entered = state_->enter(FakeCall::commit, id_); !entered) {
            return entered;
        }
        if (access_ != StoreAccess::read_write) {
            return std::unexpected(std::string(kAccessDenied));
        }
        FakeEndpoint* endpoint = state_->find(id_);
        if (endpoint == nullptr) {
            return std::unexpected(std::string(kNotFound));
        }
        endpoint->description = staged_.description.value_or(endpoint->description);
        endpoint->interface_name = staged_.interface_name.value_or(endpoint->interface_name);
        staged_.clear();
        return {};
    }

  private:
    std::shared_ptr<State> state_;
    std::string id_;
    StoreAccess access_;
    StagedNames staged_;
};

class FakeEndpointHandle final : public AudioEndpoint {
  public:
    FakeEndpointHandle(std::shared_ptr<State> state, std::string id)
        : state_(std::move(state)), id_(std::move(id)) {}

    std::expected<std::string, std::string> id() override {
        std::lock_guard guard(state_->lock);
        if (auto entered = state_->enter(FakeCall::id, id_); !entered) {
            return std::unexpected(entered.error());
        }
        return id_;
    }

    std::expected<std::unique_ptr<EndpointPropertyStore>, std::string> open_property_store(
        StoreAccess access) override {
        std::lock_guard guard(state_->lock);
        if (auto endpoint = state_->enter_endpoint(FakeCall::open_store, id_); !endpoint) {
            return std::unexpected(endpoint.error());
        }
        return std::make_unique<FakeStore>(state_, id_, access);
    }

    std::expected<DataFlow, std::string> data_flow() override {
        std::lock_guard guard(state_->lock);
        const auto endpoint = state_->enter_endpoint(FakeCall::data_flow, id_);
        if (!endpoint) {
            return std::unexpected(endpoint.error());
        }
        return (*endpoint)->flow;
    }

    std::expected<std::unique_ptr<EndpointVolume>, std::string> activate_volume() override {
        std::lock_guard guard(state_->lock);
        const auto endpoint = state_->enter_endpoint(FakeCall::activate_volume, id_);
        if (!endpoint) {
            return std::unexpected(endpoint.error());
        }
        if ((*endpoint)->state != device_state::active) {
            return std::unexpected(std::string(kNotFound));
        }
        return std::make_unique<FakeVolume>(state_, id_);
    }

  private:
    std::shared_ptr<State> state_;
    std::string id_;
};

class FakeCollection final : public EndpointCollection {
  public:
    FakeCollection(std::shared_ptr<State> state, std::vector<std::string> ids)
        : state_(std::move(state)), ids_(std::move(ids)) {}

    std::expected<std::uint32_t, std::string> count() override {
        std::lock_guard guard(state_->lock);
        if (auto entered = state_->enter(FakeCall::count); !entered) {
            return std::unexpected(entered.error());
        }
        return static_cast<std::uint32_t>(ids_.size());
    }

    std::expected<std::unique_ptr<AudioEndpoint>, std::string> item(std::uint32_t index) override {
        std::lock_guard guard(state_->lock);
        const std::string id = index < ids_.size() ? ids_[index] : std::string();
        if (auto entered = state_->enter(FakeCall::item, id); !entered) {
            return std::unexpected(entered.error());
        }
        if (index >= ids_.size()) {
            return std::unexpected(std::string(kInvalidArgument));
        }
        return std::make_unique<FakeEndpointHandle>(state_, id);
    }

  private:
    std::shared_ptr<State> state_;
    std::vector<std::string> ids_;  // the enumeration as it was when it was made
};

class FakeEnumerator final : public DeviceEnumerator {
  public:
    explicit FakeEnumerator(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::expected<std::unique_ptr<EndpointCollection>, std::string> endpoints(
        DataFlow flow, std::uint32_t state_mask) override {
        std::lock_guard guard(state_->lock);
        if (auto entered = state_->enter(FakeCall::enumerate); !entered) {
            return std::unexpected(entered.error());
        }
        std::vector<std::string> ids;
        for (const FakeEndpoint& endpoint : state_->endpoints) {
            if ((flow == DataFlow::all || endpoint.flow == flow) &&
                (endpoint.state & state_mask) != 0) {
                ids.push_back(endpoint.id);
            }
        }
        return std::make_unique<FakeCollection>(state_, std::move(ids));
    }

    std::expected<std::unique_ptr<AudioEndpoint>, std::string> default_endpoint(
        DataFlow flow, Role role) override {
        std::lock_guard guard(state_->lock);
        const auto it = state_->defaults.find({flow, role});
        const std::string id = it == state_->defaults.end() ? std::string() : it->second;
        if (auto entered = state_->enter(FakeCall::default_endpoint, id, role); !entered) {
            return std::unexpected(entered.error());
        }
        const FakeEndpoint* endpoint = id.empty() ? nullptr : state_->find(id);
        if (endpoint == nullptr || endpoint->state != device_state::active) {
            return std::unexpected(std::string(kNotFound));
        }
        return std::make_unique<FakeEndpointHandle>(state_, id);
    }

  private:
    std::shared_ptr<State> state_;
};

class FakeSetter final : public DefaultEndpointSetter {
  public:
    explicit FakeSetter(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::expected<void, std::string> set_default_endpoint(std::u16string_view wide_id_nul,
                                                          Role role) override {
        std::lock_guard guard(state_->lock);
        if (wide_id_nul.empty() || wide_id_nul.back() != u'\0') {
            // A text without its terminating NUL would run past the end on Windows.
            return std::unexpected(std::string(kInvalidArgument));
        }
        const std::string id = utf16_to_utf8_lossy(wide_id_nul.substr(0, wide_id_nul.size() - 1));
        auto result = set(id, role);
        state_->set_default_log.push_back({id, role, result.has_value()});
        return result;
    }

  private:
    std::expected<void, std::string> set(const std::string& id, Role role) {
        if (auto entered = state_->enter(FakeCall::set_default_endpoint, id, role); !entered) {
            return entered;
        }
        const FakeEndpoint* endpoint = state_->find(id);
        if (endpoint == nullptr || endpoint->state != device_state::active) {
            return std::unexpected(std::string(kNotFound));
        }
        state_->defaults[{endpoint->flow, role}] = id;
        return {};
    }

    std::shared_ptr<State> state_;
};

class FakeMediaDevices final : public MediaDeviceList {
  public:
    explicit FakeMediaDevices(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool exists(std::uint32_t index) override {
        std::lock_guard guard(state_->lock);
        return index < state_->media.size();
    }

    std::expected<void, std::string> read_description(std::uint32_t index,
                                                      std::span<std::uint8_t> buffer) override {
        std::lock_guard guard(state_->lock);
        if (auto entered = state_->enter(FakeCall::read_description); !entered) {
            return entered;
        }
        if (index >= state_->media.size()) {
            return std::unexpected(std::string(kInvalidArgument));
        }
        const std::u16string& text = state_->media[index].description;
        if ((text.size() + 1) * 2 > buffer.size()) {
            return std::unexpected(std::string(kTooSmall));
        }
        std::size_t at = 0;
        for (const char16_t unit : text) {
            buffer[at++] = static_cast<std::uint8_t>(unit & 0xFF);
            buffer[at++] = static_cast<std::uint8_t>(unit >> 8);
        }
        buffer[at++] = 0;
        buffer[at++] = 0;
        return {};
    }

    std::expected<void, std::string> write_friendly_name(
        std::uint32_t index, std::span<const std::uint8_t> value) override {
        std::lock_guard guard(state_->lock);
        if (auto entered = state_->enter(FakeCall::write_friendly_name); !entered) {
            return entered;
        }
        if (index >= state_->media.size()) {
            return std::unexpected(std::string(kInvalidArgument));
        }
        state_->media[index].written.assign(value.begin(), value.end());
        return {};
    }

  private:
    std::shared_ptr<State> state_;
};

}  // namespace

FakeEndpointServices::FakeEndpointServices() : state_(std::make_shared<State>()) {}
FakeEndpointServices::~FakeEndpointServices() = default;

void FakeEndpointServices::add_endpoint(FakeEndpoint endpoint) {
    std::lock_guard guard(state_->lock);
    if (FakeEndpoint* existing = state_->find(endpoint.id)) {
        *existing = std::move(endpoint);
    } else {
        state_->endpoints.push_back(std::move(endpoint));
    }
}

void FakeEndpointServices::remove_endpoint(std::string_view id) {
    std::lock_guard guard(state_->lock);
    std::erase_if(state_->endpoints, [&](const FakeEndpoint& e) { return e.id == id; });
}

void FakeEndpointServices::set_state(std::string_view id, std::uint32_t state) {
    std::lock_guard guard(state_->lock);
    if (FakeEndpoint* endpoint = state_->find(id)) {
        endpoint->state = state;
    }
}

void FakeEndpointServices::set_volume(std::string_view id, float level, bool muted) {
    std::lock_guard guard(state_->lock);
    if (FakeEndpoint* endpoint = state_->find(id)) {
        endpoint->level = level;
        endpoint->muted = muted;
    }
}

std::optional<FakeEndpoint> FakeEndpointServices::endpoint(std::string_view id) const {
    std::lock_guard guard(state_->lock);
    if (const FakeEndpoint* endpoint = state_->find(id)) {
        return *endpoint;
    }
    return std::nullopt;
}

std::vector<FakeEndpoint> FakeEndpointServices::endpoints() const {
    std::lock_guard guard(state_->lock);
    return state_->endpoints;
}

void FakeEndpointServices::set_default(DataFlow flow, Role role, std::string id) {
    std::lock_guard guard(state_->lock);
    state_->defaults[{flow, role}] = std::move(id);
}

void FakeEndpointServices::set_default_capture(const std::string& id) {
    for (const Role role : {Role::console, Role::multimedia, Role::communications}) {
        set_default(DataFlow::capture, role, id);
    }
}

std::optional<std::string> FakeEndpointServices::default_id(DataFlow flow, Role role) const {
    std::lock_guard guard(state_->lock);
    const auto it = state_->defaults.find({flow, role});
    if (it == state_->defaults.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second;
}

void FakeEndpointServices::add_media_device(FakeMediaDevice device) {
    std::lock_guard guard(state_->lock);
    state_->media.push_back(std::move(device));
}

std::vector<FakeMediaDevice> FakeEndpointServices::media_device_list() const {
    std::lock_guard guard(state_->lock);
    return state_->media;
}

void FakeEndpointServices::set_ui_language(std::uint16_t language) {
    std::lock_guard guard(state_->lock);
    state_->ui_language = language;
}

void FakeEndpointServices::inject(FakeFailure failure) {
    std::lock_guard guard(state_->lock);
    state_->failures.push_back(std::move(failure));
}

void FakeEndpointServices::clear_failures() {
    std::lock_guard guard(state_->lock);
    state_->failures.clear();
}

int FakeEndpointServices::calls(FakeCall call) const {
    std::lock_guard guard(state_->lock);
    return state_->counts[static_cast<std::size_t>(call)];
}

std::vector<SetDefaultCall> FakeEndpointServices::set_default_calls() const {
    std::lock_guard guard(state_->lock);
    return state_->set_default_log;
}

void FakeEndpointServices::reset_counts() {
    std::lock_guard guard(state_->lock);
    state_->counts.fill(0);
    state_->set_default_log.clear();
}

std::expected<std::unique_ptr<DeviceEnumerator>, std::string>
FakeEndpointServices::create_enumerator() {
    std::lock_guard guard(state_->lock);
    if (auto entered = state_->enter(FakeCall::create_enumerator); !entered) {
        return std::unexpected(entered.error());
    }
    return std::make_unique<FakeEnumerator>(state_);
}

std::expected<std::unique_ptr<DefaultEndpointSetter>, std::string>
FakeEndpointServices::create_default_setter() {
    std::lock_guard guard(state_->lock);
    if (auto entered = state_->enter(FakeCall::create_default_setter); !entered) {
        return std::unexpected(entered.error());
    }
    return std::make_unique<FakeSetter>(state_);
}

std::expected<std::unique_ptr<MediaDeviceList>, std::string> FakeEndpointServices::media_devices() {
    std::lock_guard guard(state_->lock);
    if (auto entered = state_->enter(FakeCall::media_devices); !entered) {
        return std::unexpected(entered.error());
    }
    return std::make_unique<FakeMediaDevices>(state_);
}

std::uint16_t FakeEndpointServices::user_ui_language() {
    std::lock_guard guard(state_->lock);
    return state_->ui_language;
}

}  // namespace nalvoro
