// Making the cable's capture end the default microphone for all three roles, and putting the
// saved defaults back. When to switch and when to restore is the controller's decision; the
// contract it follows, once per cycle:
//
//   wanting the cable as default:
//     ids = current_default_capture_ids(s); cable = find_cable_capture_id(s);
//     if (ids && cable && any id in *ids differs from *cable) {
//         present = present_capture_ids(s);
//         saved = read_saved_default_ids();
//         if (saved is a way back)           switch       // a sound list is never overwritten
//         else if (*ids is a way back and save_default_ids(*ids) succeeds)   switch
//         else                                no switch, and say why
//     }
//     where switch = set_default_capture_endpoint(s, *cable), its result ignored;
//   in every other cycle: restore_default_mic(s);
//   in the last one: restore_default_mic(s), then restore_default_mic_at_exit(s, selected mic).
//
// The cable never becomes the default unless a way back is on disk: otherwise the user would be
// left with a default microphone that carries nothing once the program is gone. A way back may
// hold the cable for some roles (the user's own setting, such as a chat program's role routed to
// the cable), as long as one role leads to a real microphone. The switch state is "prev_mic.txt"
// alone. Failures are absent results or texts; nothing is printed or shown.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winmic/endpoint_services.h"

namespace nalvoro {

// Every ID list of this subsystem is in this order.
inline constexpr std::array<Role, 3> kCaptureRoles = {Role::console, Role::multimedia,
                                                      Role::communications};

// The ID of the default capture endpoint for `role`, or the failure's text.
std::expected<std::string, std::string> default_capture_id_for_role(DeviceEnumerator& enumerator,
                                                                    Role role);

// The default capture IDs of kCaptureRoles in order, stopping at the first failure.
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

// Whether the entry of some role (entry min(i, n - 1)) is one of `present` (present_capture_ids)
// other than `cable`: setting `ids` would give at least one role a real microphone.
bool leads_to_a_microphone(const EndpointIdList& ids, std::string_view cable,
                           const std::vector<std::string>& present);

// Whether `ids` is a way back from the cable: the entry of every role is one of `present`, and
// leads_to_a_microphone. Roles that held the cable keep it; a list of the cable alone, or an
// empty one, is none.
bool is_way_back(const EndpointIdList& ids, std::string_view cable,
                 const std::vector<std::string>& present);

// What restore_default_mic found and did.
struct RestoreResult {
    enum class Outcome : std::uint8_t {
        nothing_saved,   // no saved list: nothing touched
        restored,        // every role set; "prev_mic.txt" deleted
        not_restorable,  // a saved ID is not a present capture endpoint: file kept; nothing
                         // set, but at exit a role on a cable whose saved ID is present gets it
        failed,          // the system refused a role: file kept
        stood_in,        // restore_default_mic_at_exit: a role on a cable whose saved ID is
                         // not a present capture endpoint was given `stand_in`; file kept
    };
    Outcome outcome = Outcome::nothing_saved;
    EndpointIdList saved;  // the list read from the file (empty when nothing was saved)
    std::string reason;    // not_restorable, stood_in: the missing ID; failed: the first failure
    std::string stand_in;  // stood_in: the friendly name of the microphone set in its place

    // The saved list is still on disk: the defaults are not (all) back.
    bool kept_file() const {
        return outcome != Outcome::nothing_saved && outcome != Outcome::restored;
    }
};

// Sets the saved defaults again, but only when every role's saved ID is a present capture
// endpoint (a vanished device, an output device or an empty line is never passed on); deletes
// "prev_mic.txt" only when every role was set, so a restore that could not be made or failed is
// repeated whole by the next call. Without the file nothing is touched.
RestoreResult restore_default_mic(EndpointServices& services);

// The last restore before the program ends, when nothing will feed the cable any more:
// restore_default_mic, and when a saved ID is not a present capture endpoint (the device was
// unplugged), only the roles whose current default is a cable (a capture endpoint with a cable
// name) are changed: each gets its saved ID when that is present, else a stand-in, the
// microphone choose_microphone picks with `preferred_microphone` (the selected one) as the
// stored name and no default; never a cable. Every other role keeps its current default, so a
// default the program never switched is left alone; when no role is on a cable, or no stand-in
// is needed but none exists, nothing is set (not_restorable). The file is kept, so a later
// restore (the next start, "--restore-mic") gives back the saved microphone once it is present
// again.
RestoreResult restore_default_mic_at_exit(EndpointServices& services,
                                          std::string_view preferred_microphone);

// One line telling what a restore found and did, in the fixed wording of the program's
// diagnostic lines on the standard error stream.
std::string restore_report_line(const RestoreResult& result);

}  // namespace nalvoro
