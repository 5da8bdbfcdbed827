// Small queries over the endpoints: the default microphone's name and the cable's capture end.
// Each runs as one operation (its own enumerator; on Windows COM for the calling thread) and
// reports every failure as an absent result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "winmic/endpoint_services.h"

namespace nalvoro {

// The friendly name of the default capture endpoint for the console role; absent when there is
// none or it cannot be read. A value that is not text gives an empty name.
std::optional<std::string> default_microphone_name(EndpointServices& services);

// The IDs of all active capture endpoints, in enumeration order: the microphones (and cable
// ends) that can be made the default now. Absent when the endpoints cannot be listed; endpoints
// whose ID cannot be read are left out.
std::optional<std::vector<std::string>> present_capture_ids(EndpointServices& services);

// An active capture endpoint whose ID and friendly name could be read.
struct NamedEndpoint {
    std::string id;
    std::string name;  // friendly name; empty for a value that is not text
};

// The active capture endpoints with their friendly names, in enumeration order; endpoints whose
// ID or name cannot be read are left out. Absent when the endpoints cannot be listed.
std::optional<std::vector<NamedEndpoint>> present_capture_endpoints(EndpointServices& services);

// The ID of the first active capture endpoint, in enumeration order, whose friendly name is a
// cable name. Endpoints whose name or ID cannot be read are skipped.
std::optional<std::string> find_cable_capture_id(EndpointServices& services);

}  // namespace nalvoro
