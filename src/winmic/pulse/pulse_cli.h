// Renaming sinks and sources through PulseAudio's command-line interface protocol
// (module-cli-protocol-unix), which is the only way a client can change a device's properties:
// libpulse itself can update only the client's own and its streams' property lists.
//
// Commands address the device by its index, never by a name the server supplied, and the value
// travels hex-encoded, so no character of it can end the value or the command line.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nalvoro::pulse {

// A description split the way Windows composes endpoint names: the text before the last
// parenthesised group at its end (trailing blanks removed) and the text inside it. A description
// without such a group is all device description, with an empty interface name.
struct SplitDescription {
    std::string description;
    std::string interface_name;
};
SplitDescription split_description(std::string_view text);

// "<description> (<interface name>)", or the description alone without an interface name.
std::string join_description(std::string_view description, std::string_view interface_name);

// The command line (with its line feed) that sets device.description of a sink or source.
std::string proplist_update_line(bool is_source, std::uint32_t index, std::string_view description);

// The socket path in the argument of a loaded module-cli-protocol-unix ("socket=..."), plain or
// quoted; absent when the argument names none.
std::optional<std::string> socket_argument(std::string_view module_argument);

// The folder of a server address such as "unix:/run/user/1000/pulse/native" or
// "/run/user/1000/pulse/native"; absent for addresses that are not a local socket path.
std::optional<std::string> socket_folder(std::string_view server);

// Sends one command line to the CLI socket at `socket_path` and gives the server's reply to it
// ("" when the command printed nothing, which is how the CLI reports success). Fails when the
// socket cannot be reached or the server does not answer in time.
std::expected<std::string, std::string> run_cli_command(const std::string& socket_path,
                                                        const std::string& line);

}  // namespace nalvoro::pulse
