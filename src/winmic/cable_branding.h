// "--brand-cable": renames the cable's endpoints to the product's names ("Nalvoro Microphone" /
// "Nalvoro Cable", Turkish "Nalvoro Mikrofon" / "Nalvoro Kablo" when the system UI language is
// Turkish) and sets the friendly name of the cable's media device to "VB-Audio Virtual Cable".
// Failures only show in the count.
#pragma once

#include <cstdint>
#include <string_view>

#include "winmic/endpoint_services.h"

namespace nalvoro {

struct BrandNames {
    std::string_view capture;  // for endpoints whose data flow is capture
    std::string_view render;   // for all others
};

// The names for a system UI language (a LANGID): Turkish when its primary language (low ten
// bits) is 0x1F, else English.
BrandNames brand_names(std::uint16_t ui_language);

// Step one: every present media device whose description is exactly "VB-Audio Virtual Cable"
// gets that text as its friendly name. Nothing of it is reported.
void brand_cable_media_devices(EndpointServices& services);

// Both steps; returns the number of endpoints whose new names were committed. Endpoints in any
// state are branded when their interface name is exactly "Nalvoro" or "VB-Audio Virtual Cable"
// and their description does not contain "16".
int brand_cable_endpoints(EndpointServices& services);

}  // namespace nalvoro
