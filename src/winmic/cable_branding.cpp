#include "winmic/cable_branding.h"

#include <array>
#include <string>

#include "platform/utf.h"
#include "winmic/wide_text.h"

namespace nalvoro {
namespace {

constexpr std::string_view kCableDriverName = "VB-Audio Virtual Cable";
constexpr std::string_view kProductName = "Nalvoro";
constexpr std::uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr std::uint16_t kLangTurkish = 0x1F;
// SPDRP_DEVICEDESC is read into a buffer of this size; longer descriptions do not fit.
constexpr std::size_t kDescriptionBufferBytes = 256;

// Brands the endpoint at `index`; true when its new names were committed.
bool brand_endpoint(EndpointCollection& collection, std::uint32_t index, const BrandNames& names) {
    auto endpoint = collection.item(index);
    if (!endpoint) {
        return false;
    }
    auto store = (*endpoint)->open_property_store(StoreAccess::read_write);
    if (!store) {
        return false;
    }
    const auto description = (*store)->read(EndpointProperty::description);
    if (!description) {
        return false;
    }
    const auto interface_name = (*store)->read(EndpointProperty::interface_name);
    if (!interface_name) {
        return false;
    }
    // Endpoints whose description holds "16" keep the names they have.
    const bool cable_interface =
        *interface_name == kProductName || *interface_name == kCableDriverName;
    if (!cable_interface || description->find("16") != std::string::npos) {
        return false;
    }
    const auto flow = (*endpoint)->data_flow();
    if (!flow) {
        return false;
    }
    const std::string_view new_description =
        *flow == DataFlow::capture ? names.capture : names.render;
    if (!(*store)->write(EndpointProperty::description, new_description)) {
        return false;
    }
    // The driver's name as interface name keeps the endpoint recognisable as a cable.
    if (!(*store)->write(EndpointProperty::interface_name, kCableDriverName)) {
        return false;
    }
    return (*store)->commit().has_value();
}

}  // namespace

BrandNames brand_names(std::uint16_t ui_language) {
    if ((ui_language & kPrimaryLanguageMask) == kLangTurkish) {
        return {"Nalvoro Mikrofon", "Nalvoro Kablo"};
    }
    return {"Nalvoro Microphone", "Nalvoro Cable"};
}

void brand_cable_media_devices(EndpointServices& services) {
    auto devices = services.media_devices();
    if (!devices) {
        return;
    }
    const auto friendly_name = wide_nul_bytes(kCableDriverName);
    for (std::uint32_t index = 0; (*devices)->exists(index); ++index) {
        std::array<std::uint8_t, kDescriptionBufferBytes> buffer{};
        if (!(*devices)->read_description(index, buffer)) {
            continue;
        }
        const std::string description = utf16_to_utf8_lossy(wide_until_nul(buffer));
        if (description == kCableDriverName) {
            (void)(*devices)->write_friendly_name(index, friendly_name);
        }
    }
}

int brand_cable_endpoints(EndpointServices& services) {
    brand_cable_media_devices(services);

    const BrandNames names = brand_names(services.user_ui_language());
    auto enumerator = services.create_enumerator();
    if (!enumerator) {
        return 0;
    }
    auto collection = (*enumerator)->endpoints(DataFlow::all, device_state::all);
    if (!collection) {
        return 0;
    }
    const std::uint32_t count = (*collection)->count().value_or(0);
    int branded = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (brand_endpoint(**collection, i, names)) {
            ++branded;
        }
    }
    return branded;
}

}  // namespace nalvoro
