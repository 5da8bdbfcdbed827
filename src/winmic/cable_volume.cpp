#include "winmic/cable_volume.h"

#include "winmic/cable_names.h"

namespace nalvoro {

std::optional<CableVolume> cable_volume_entry(EndpointCollection& collection, std::uint32_t index) {
    auto endpoint = collection.item(index);
    if (!endpoint) {
        return std::nullopt;
    }
    std::string name;
    {
        auto store = (*endpoint)->open_property_store(StoreAccess::read);
        if (!store) {
            return std::nullopt;
        }
        auto read = (*store)->read(EndpointProperty::friendly_name);
        if (!read) {
            return std::nullopt;
        }
        name = std::move(*read);
    }  // the store is released before the volume is touched
    if (!is_virtual_cable_name(name)) {
        return std::nullopt;
    }
    auto volume = (*endpoint)->activate_volume();
    if (!volume) {
        return std::nullopt;
    }
    const auto previous = (*volume)->master_level();
    if (!previous) {
        return std::nullopt;
    }
    // The next pipeline start tries again; a failure here is not worth more.
    (void)(*volume)->set_master_level(1.0f);
    (void)(*volume)->set_mute(false);
    return CableVolume{std::move(name), *previous};
}

std::vector<CableVolume> collect_cable_volumes(EndpointCollection& collection) {
    std::vector<CableVolume> entries;
    const std::uint32_t count = collection.count().value_or(0);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auto entry = cable_volume_entry(collection, i)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

std::vector<CableVolume> raise_cable_volume(EndpointServices& services) {
    auto enumerator = services.create_enumerator();
    if (!enumerator) {
        return {};
    }
    auto collection = (*enumerator)->endpoints(DataFlow::all, device_state::active);
    if (!collection) {
        return {};
    }
    return collect_cable_volumes(**collection);
}

}  // namespace nalvoro
