// Making the cable's capture end the default microphone for all three roles, and putting the
// saved defaults back. When to switch and when to restore is the controller's decision; the
// contract it follows, once per cycle:
//
//   wanting the cable as default:
//     ids = current_default_capture_ids(s); cable = find_cable_capture_id(s);
//     if (ids && cable && any id in *ids differs from *cable) {
//         if (!read_saved_default_ids()) save_default_ids(*ids);   // never over a saved list
//         set_default_capture_endpoint(s, *cable);                   // result ignored
//     }
//   in every other cycle, and in the last one: restore_default_mic(s);
//
// The switch state is "prev_mic.txt" alone. Failures are absent results or the first failure's
// text; nothing is printed or shown.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "winmic/endpoint_services.h"

namespace nalvoro {

// Every ID list of this subsystem is in this order.
inline constexpr std::array<Role, 3> CAPTURE_ROLES = {Role::console, Role::multimedia,
                                                      Role::communications};

// The ID of the default capture endpoint for `role`, or the failure's text.
std::expected<std::string, std::string> default_capture_id_for_role(DeviceEnumerator& enumerator,
                                                                    Role role);

// The default capture IDs of CAPTURE_ROLES in order, stopping at the first failure.
std::optional<EndpointIdList> collect_default_capture_ids(DeviceEnumerator& enumerator);

// All three default capture IDs, or absent when any of them cannot be read.
std::optional<EndpointIdList> current_default_capture_ids(EndpointServices& services);

// Sets role i to entry min(i, n - 1) of `ids` for every role, whatever happened to the roles
// before it; succeeds when all three were set, else gives the first failure's text as
// "message (0xXXXXXXXX)" (on Windows). `ids` must hold at least one entry; an empty list fails.
std::expected<void, std::string> set_default_endpoints(EndpointServices& services,
                                                       const EndpointIdList& ids);

// Sets `id` as the default capture endpoint for all three roles.
std::expected<void, std::string> set_default_capture_endpoint(EndpointServices& services,
                                                              std::string_view id);

// Sets the saved defaults again; deletes "prev_mic.txt" only when every role was set, so a
// failed restore is repeated whole by the next call. Without the file nothing is touched.
void restore_default_mic(EndpointServices& services);

}  // namespace nalvoro
