#include "winmic/default_switch.h"

#include <algorithm>
#include <system_error>

#include "winmic/cable_names.h"
#include "winmic/data_folder.h"
#include "winmic/endpoint_queries.h"
#include "winmic/wide_text.h"

namespace nalvoro {

std::expected<std::string, std::string> default_capture_id_for_role(DeviceEnumerator& enumerator,
                                                                    Role role) {
    auto endpoint = enumerator.default_endpoint(DataFlow::capture, role);
    if (!endpoint) {
        return std::unexpected(std::move(endpoint.error()));
    }
    return (*endpoint)->id();
}

std::optional<EndpointIdList> collect_default_capture_ids(DeviceEnumerator& enumerator) {
    EndpointIdList ids;
    for (const Role role : kCaptureRoles) {
        auto id = default_capture_id_for_role(enumerator, role);
        if (!id) {
            return std::nullopt;
        }
        ids.push_back(std::move(*id));
    }
    return ids;
}

std::optional<EndpointIdList> current_default_capture_ids(EndpointServices& services) {
    auto enumerator = services.create_enumerator();
    if (!enumerator) {
        return std::nullopt;
    }
    return collect_default_capture_ids(**enumerator);
}

std::expected<void, std::string> set_default_endpoints(EndpointServices& services,
                                                       const EndpointIdList& ids) {
    if (ids.empty()) {
        return std::unexpected(std::string("no endpoint ID to set"));
    }
    auto setter = services.create_default_setter();
    if (!setter) {
        return std::unexpected(std::move(setter.error()));
    }
    std::optional<std::string> first_failure;
    for (std::size_t i = 0; i < kCaptureRoles.size(); ++i) {
        const std::string& id = ids[std::min(i, ids.size() - 1)];
        // Every role is set, also one whose default already is this endpoint.
        auto result = (*setter)->set_default_endpoint(to_wide_nul(id), kCaptureRoles[i]);
        if (!result && !first_failure) {
            first_failure = std::move(result.error());
        }
    }
    if (first_failure) {
        return std::unexpected(std::move(*first_failure));
    }
    return {};
}

std::expected<void, std::string> set_default_capture_endpoint(EndpointServices& services,
                                                              std::string_view id) {
    return set_default_endpoints(services, EndpointIdList{std::string(id)});
}

bool leads_to_a_microphone(const EndpointIdList& ids, std::string_view cable,
                           const std::vector<std::string>& present) {
    for (std::size_t i = 0; i < kCaptureRoles.size() && !ids.empty(); ++i) {
        const std::string& id = ids[std::min(i, ids.size() - 1)];
        if (id != cable && std::ranges::find(present, id) != present.end()) {
            return true;
        }
    }
    return false;
}

bool is_way_back(const EndpointIdList& ids, std::string_view cable,
                 const std::vector<std::string>& present) {
    if (ids.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < kCaptureRoles.size(); ++i) {
        const std::string& id = ids[std::min(i, ids.size() - 1)];
        if (std::ranges::find(present, id) == present.end()) {
            return false;
        }
    }
    return leads_to_a_microphone(ids, cable, present);
}

RestoreResult restore_default_mic(EndpointServices& services) {
    using Outcome = RestoreResult::Outcome;
    RestoreResult result;
    auto saved = read_saved_default_ids();
    if (!saved) {
        return result;
    }
    result.saved = std::move(*saved);
    // Only capture endpoints that exist now: an ID of an output device would make that the
    // default output, and one of a vanished device cannot be set. The file stays for later.
    const auto present = present_capture_ids(services);
    if (!present) {
        result.outcome = Outcome::failed;
        result.reason = "the capture endpoints cannot be listed";
        return result;
    }
    for (std::size_t i = 0; i < kCaptureRoles.size(); ++i) {
        const std::string& id = result.saved[std::min(i, result.saved.size() - 1)];
        if (std::ranges::find(*present, id) == present->end()) {
            result.outcome = Outcome::not_restorable;
            result.reason = id;
            return result;
        }
    }
    if (auto set = set_default_endpoints(services, result.saved); !set) {
        result.outcome = Outcome::failed;  // the file stays: the next call tries the whole again
        result.reason = std::move(set.error());
        return result;
    }
    result.outcome = Outcome::restored;
    if (const auto path = prev_mic_path()) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    return result;
}

RestoreResult restore_default_mic_at_exit(EndpointServices& services,
                                          std::string_view preferred_microphone) {
    using Outcome = RestoreResult::Outcome;
    RestoreResult result = restore_default_mic(services);
    if (result.outcome != Outcome::not_restorable) {
        return result;
    }
    const auto current = current_default_capture_ids(services);
    const auto present = present_capture_endpoints(services);
    if (!current || !present) {
        return result;
    }
    const auto find_present = [&](std::string_view id) {
        return std::ranges::find(*present, id, &NamedEndpoint::id);
    };
    // Only a role the cable holds is left without sound once the program is gone; any other
    // default is the user's own (the switch may have been off, the list a stale one) and stays.
    const auto on_cable = [&](std::string_view id) {
        const auto endpoint = find_present(id);
        return endpoint != present->end() && is_virtual_cable_name(endpoint->name);
    };
    // A real microphone to stand in: the selected one when it is present and not a cable, else
    // the one a first start would pick, else any that is not a cable.
    std::vector<std::string> names;
    for (const NamedEndpoint& endpoint : *present) {
        names.push_back(endpoint.name);
    }
    const std::string stand_in_name =
        choose_microphone(std::string(preferred_microphone), names, std::nullopt);
    // choose_microphone never names a cable; "" with no input but cables matches no endpoint.
    const auto stand_in = std::ranges::find(*present, stand_in_name, &NamedEndpoint::name);

    EndpointIdList ids;
    std::optional<std::string> stood_in_for;
    for (std::size_t i = 0; i < kCaptureRoles.size(); ++i) {
        const std::string& saved = result.saved[std::min(i, result.saved.size() - 1)];
        const std::string& now = (*current)[i];
        if (!on_cable(now)) {
            ids.push_back(now);
        } else if (find_present(saved) != present->end()) {
            ids.push_back(saved);
        } else if (stand_in != present->end()) {
            ids.push_back(stand_in->id);
            stood_in_for = stood_in_for.value_or(saved);
        } else {
            return result;  // no microphone to stand in: nothing is set
        }
    }
    if (ids == *current) {
        return result;  // no role is on a cable: nothing to change
    }
    // The file stays either way: it names the microphone to give back once it is present again.
    if (auto set = set_default_endpoints(services, ids); !set) {
        result.outcome = Outcome::failed;
        result.reason = std::move(set.error());
        return result;
    }
    if (stood_in_for) {
        result.outcome = Outcome::stood_in;
        result.reason = *stood_in_for;
        result.stand_in = stand_in_name;
    }
    return result;
}

namespace {

std::string joined(const EndpointIdList& ids) {
    std::string text;
    for (const std::string& id : ids) {
        text += (text.empty() ? "" : ", ") + id;
    }
    return text;
}

}  // namespace

std::string restore_report_line(const RestoreResult& result) {
    using Outcome = RestoreResult::Outcome;
    switch (result.outcome) {
        case Outcome::nothing_saved:
            return "varsayılan mikrofon: kayıtlı liste yok, değişiklik yapılmadı";
        case Outcome::restored:
            return "varsayılan mikrofon geri yüklendi: " + joined(result.saved);
        case Outcome::not_restorable:
            return "varsayılan mikrofon geri yüklenemedi: \"" + result.reason +
                   "\" şu an bir mikrofon değil; liste saklandı";
        case Outcome::failed:
            return "varsayılan mikrofon geri yüklenemedi: " + result.reason + "; liste saklandı";
        case Outcome::stood_in:
            return "varsayılan mikrofon geri yüklenemedi: \"" + result.reason +
                   "\" şu an bir mikrofon değil; yerine \"" + result.stand_in +
                   "\" varsayılan yapıldı, liste saklandı";
    }
    return {};
}

}  // namespace nalvoro
