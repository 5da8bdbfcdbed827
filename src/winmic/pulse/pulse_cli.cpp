/*
 * Renames PulseAudio sinks and sources by talking to the server's CLI socket, plus the text
 * helpers around it. split_description and join_description convert between one description string
 * and its device-description and interface-name parts. proplist_update_line builds the hex-encoded
 * command. socket_argument and socket_folder find where the CLI socket lives. run_cli_command
 * sends one line followed by a marker command, then reads until the marker's reply appears, the
 * peer closes, the deadline passes or the reply grows too large.
 */
#include "winmic/pulse/pulse_cli.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace nalvoro::pulse {
namespace {

// A line the CLI does not know; its "Unknown command" reply marks the end of the real reply.
constexpr std::string_view kEndMarker = "nalvoro-end-of-reply";
// One budget for the whole read, counted from just after sending; each poll waits only for what is
// left of it.
constexpr auto kTimeLimit = std::chrono::seconds(5);
// The CLI's replies are short; more than this is not a reply to a property update.
constexpr std::size_t kReplyMaxBytes = 64 * 1024;

// Owns the descriptor so that every return from run_cli_command closes it exactly once; a negative
// descriptor from a failed socket() is left alone.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads errno, so it must run right after the failing call, before anything else can change errno.
std::string system_text(const char* what) {
    return std::string(what) + ": " + std::generic_category().message(errno);
}

// Loops because send may write only part of the data; MSG_NOSIGNAL makes a peer that closed early
// give an error rather than raise SIGPIPE.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

// Scans backwards, counting parentheses, so nested pairs stay inside the group: "Mic (USB (2))"
// gives "Mic" and "USB (2)". Text whose parentheses never balance comes back whole, with no
// interface name.
SplitDescription split_description(std::string_view text) {
    if (text.empty() || text.back() != ')') {
        return {std::string(text), {}};
    }
    // The group's opening parenthesis, allowing nested pairs inside it.
    int depth = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == ')') {
            ++depth;
        } else if (text[i] == '(' && --depth == 0) {
            std::string_view before = text.substr(0, i);
            while (!before.empty() && before.back() == ' ') {
                before.remove_suffix(1);
            }
            return {std::string(before), std::string(text.substr(i + 1, text.size() - i - 2))};
        }
    }
    return {std::string(text), {}};
}

// An empty description gives "(<interface name>)" with no leading blank.
std::string join_description(std::string_view description, std::string_view interface_name) {
    if (interface_name.empty()) {
        return std::string(description);
    }
    std::string joined(description);
    if (!joined.empty()) {
        joined += ' ';
    }
    joined += '(';
    joined += interface_name;
    joined += ')';
    return joined;
}

// Each byte becomes two lowercase hex digits. Source index 3 with "Mic" gives
// "update-source-proplist 3 device.description=hex:4d696300\n".
std::string proplist_update_line(bool is_source, std::uint32_t index,
                                 std::string_view description) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line = is_source ? "update-source-proplist " : "update-sink-proplist ";
    line += std::to_string(index);
    line += " device.description=hex:";
    for (const char c : description) {
        const auto byte = static_cast<unsigned char>(c);
        line += kHex[byte >> 4];
        line += kHex[byte & 0xF];
    }
    line += "00\n";  // the NUL makes the server store the value as text
    return line;
}

// Walks blank-separated key=value tokens and skips tokens without '='. A backslash inside quotes
// keeps the next character as is. A missing closing quote runs the value to the end. The first
// "socket" key wins.
std::optional<std::string> socket_argument(std::string_view argument) {
    std::size_t i = 0;
    while (i < argument.size()) {
        while (i < argument.size() && argument[i] == ' ') {
            ++i;
        }
        const std::size_t key_start = i;
        while (i < argument.size() && argument[i] != '=' && argument[i] != ' ') {
            ++i;
        }
        const std::string_view key = argument.substr(key_start, i - key_start);
        if (i >= argument.size() || argument[i] != '=') {
            continue;
        }
        ++i;  // '='
        std::string value;
        if (i < argument.size() && (argument[i] == '"' || argument[i] == '\'')) {
            const char quote = argument[i++];
            while (i < argument.size() && argument[i] != quote) {
                if (argument[i] == '\\' && i + 1 < argument.size()) {
                    ++i;
                }
                value += argument[i++];
            }
            ++i;  // closing quote
        } else {
            while (i < argument.size() && argument[i] != ' ') {
                value += argument[i++];
            }
        }
        if (key == "socket") {
            return value;
        }
    }
    return std::nullopt;
}

// Drops a leading "{...}" part and an optional "unix:", and then requires an absolute path.
// "unix:/run/user/1000/pulse/native" gives "/run/user/1000/pulse", and "/native" gives "/".
std::optional<std::string> socket_folder(std::string_view server) {
    if (!server.empty() && server.front() == '{') {
        const auto close = server.find('}');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        server.remove_prefix(close + 1);
    }
    if (server.starts_with("unix:")) {
        server.remove_prefix(5);
    }
    if (server.empty() || server.front() != '/') {
        return std::nullopt;
    }
    const auto slash = server.rfind('/');
    return std::string(server.substr(0, slash == 0 ? 1 : slash));
}

std::expected<std::string, std::string> run_cli_command(const std::string& socket_path,
                                                        const std::string& line) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating NUL; the zero-initialised address supplies that
    // NUL after the copy.
    if (socket_path.empty() || socket_path.size() >= sizeof(address.sun_path)) {
        return std::unexpected("unusable PulseAudio command socket path: " + socket_path);
    }
    std::memcpy(address.sun_path, socket_path.data(), socket_path.size());

    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return std::unexpected(system_text("socket"));
    }
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0) {
        return std::unexpected(system_text("PulseAudio command socket"));
    }
    // The server replies to the command first, then to the unknown marker, so the marker's reply
    // closes off the command's.
    const std::string request = line + std::string(kEndMarker) + "\n";
    if (!send_all(socket.get(), request)) {
        return std::unexpected(system_text("PulseAudio command socket"));
    }
    // Our end of input: the server answers both lines, then closes.
    ::shutdown(socket.get(), SHUT_WR);

    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    for (;;) {
        // The text before the marker's reply line is the answer. If no line feed precedes the
        // marker, the command printed nothing and the reply is empty.
        const auto marker = reply.find(kEndMarker);
        if (marker != std::string::npos) {
            // Cut the marker's own reply line.
            const auto line_start = reply.rfind('\n', marker);
            reply.resize(line_start == std::string::npos ? 0 : line_start + 1);
            return reply;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A reply past 64 KiB without the marker fails in the same way as a timeout.
        if (left.count() <= 0 || reply.size() > kReplyMaxBytes) {
            return std::unexpected(std::string("the PulseAudio command interface did not answer"));
        }
        pollfd ready{socket.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR) {
            return std::unexpected(system_text("poll"));
        }
        // A poll timeout or an interrupted poll loops back, so the deadline check above reports
        // the timeout.
        if (polled <= 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t got = ::recv(socket.get(), buffer, sizeof(buffer), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(system_text("PulseAudio command socket"));
        }
        if (got == 0) {
            return reply;  // closed without the marker's reply: all of it is the reply
        }
        reply.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace nalvoro::pulse
