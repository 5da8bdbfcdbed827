// The names written to an endpoint's property store and not yet committed, as Windows keeps
// them: the description and the interface name. The friendly name is formed from those two and
// cannot be written. Used by the backends that emulate the property store (pulse/, fake/).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "winmic/endpoint_services.h"

namespace nalvoro {

struct StagedNames {
    std::optional<std::string> description;
    std::optional<std::string> interface_name;

    // Keeps `value` for the property; false for the friendly name, which cannot be written.
    bool stage(EndpointProperty property, std::string_view value) {
        switch (property) {
            case EndpointProperty::description:
                description = std::string(value);
                return true;
            case EndpointProperty::interface_name:
                interface_name = std::string(value);
                return true;
            case EndpointProperty::friendly_name:
                break;
        }
        return false;
    }

    bool empty() const { return !description && !interface_name; }
    void clear() {
        description.reset();
        interface_name.reset();
    }
};

}  // namespace nalvoro
