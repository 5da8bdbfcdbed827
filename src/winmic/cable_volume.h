// Full volume and no mute for every active cable endpoint, its render and its capture end alike,
// called whenever a pipeline has started. Never fails as a whole: endpoints that cannot be read
// are left alone and not listed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winmic/endpoint_services.h"

namespace nalvoro {

struct CableVolume {
    std::string name;      // the endpoint's friendly name
    float previous_level;  // master volume scalar 0.0 .. 1.0 read before the change
};

// Raises the endpoint at `index` when it is a cable and gives its entry; nothing when it is not
// a cable or its name or level cannot be read. Failures of the two setting calls are ignored.
std::optional<CableVolume> cable_volume_entry(EndpointCollection& collection, std::uint32_t index);

// cable_volume_entry for every index of `collection`, in order.
std::vector<CableVolume> collect_cable_volumes(EndpointCollection& collection);

// Sets every active cable endpoint to 1.0 and unmutes it; returns the levels found before, in
// enumeration order (possibly empty).
std::vector<CableVolume> raise_cable_volume(EndpointServices& services);

}  // namespace nalvoro
