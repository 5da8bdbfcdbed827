#include "winmic/endpoint_queries.h"

#include "winmic/cable_names.h"

namespace nalvoro {
namespace {

std::expected<std::string, std::string> read_friendly_name(AudioEndpoint& endpoint) {
    auto store = endpoint.open_property_store(StoreAccess::read);
    if (!store) {
        return std::unexpected(std::move(store.error()));
    }
    return (*store)->read(EndpointProperty::friendly_name);
}

// Calls `visit` with each active capture endpoint in enumeration order until it returns true;
// an endpoint that cannot be had is skipped. False when the endpoints cannot be listed at all.
template <typename Visit>
bool visit_active_capture_endpoints(EndpointServices& services, Visit&& visit) {
    auto enumerator = services.create_enumerator();
    if (!enumerator) {
        return false;
    }
    auto collection = (*enumerator)->endpoints(DataFlow::capture, device_state::active);
    if (!collection) {
        return false;
    }
    const auto count = (*collection)->count();
    if (!count) {
        return false;
    }
    for (std::uint32_t i = 0; i < *count; ++i) {
        if (auto endpoint = (*collection)->item(i); endpoint && visit(**endpoint)) {
            break;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> default_microphone_name(EndpointServices& services) {
    auto enumerator = services.create_enumerator();
    if (!enumerator) {
        return std::nullopt;
    }
    auto endpoint = (*enumerator)->default_endpoint(DataFlow::capture, Role::console);
    if (!endpoint) {
        return std::nullopt;
    }
    auto name = read_friendly_name(**endpoint);
    if (!name) {
        return std::nullopt;
    }
    return std::move(*name);
}

std::optional<std::vector<std::string>> present_capture_ids(EndpointServices& services) {
    std::vector<std::string> ids;
    const bool listed = visit_active_capture_endpoints(services, [&](AudioEndpoint& endpoint) {
        if (auto id = endpoint.id()) {
            ids.push_back(std::move(*id));
        }
        return false;
    });
    if (!listed) {
        return std::nullopt;
    }
    return ids;
}

std::optional<std::vector<NamedEndpoint>> present_capture_endpoints(EndpointServices& services) {
    std::vector<NamedEndpoint> found;
    const bool listed = visit_active_capture_endpoints(services, [&](AudioEndpoint& endpoint) {
        auto id = endpoint.id();
        if (!id) {
            return false;
        }
        if (auto name = read_friendly_name(endpoint)) {
            found.push_back({std::move(*id), std::move(*name)});
        }
        return false;
    });
    if (!listed) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::string> find_cable_capture_id(EndpointServices& services) {
    std::optional<std::string> found;
    visit_active_capture_endpoints(services, [&](AudioEndpoint& endpoint) {
        const auto name = read_friendly_name(endpoint);
        if (!name || !is_virtual_cable_name(*name)) {
            return false;
        }
        if (auto id = endpoint.id()) {
            found = std::move(*id);
            return true;
        }
        return false;
    });
    return found;
}

}  // namespace nalvoro
