#include "support/private_pulse.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nalvoro::testing {
namespace {

const char* const kScript = NALVORO_SOURCE_DIR "/scripts/pulse-private";

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::pair<int, std::string> capture(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, output};
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace

bool PrivatePulse::available() {
    return capture("command -v pulseaudio >/dev/null && command -v pactl >/dev/null").first == 0;
}

PrivatePulse::PrivatePulse(const std::vector<std::string>& pa_lines) {
    char pattern[] = "/tmp/nalvoro-pulse-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot create a folder for the private PulseAudio daemon");
    }
    dir_ = pattern;
    {
        std::ofstream script(dir_ + "/extra.pa");
        for (const std::string& line : pa_lines) {
            script << line << '\n';
        }
    }
    const auto [rc, out] = capture(std::string(kScript) + " start " + shell_quote(dir_) + " " +
                                   shell_quote(dir_ + "/extra.pa") + " 2>&1");
    if (rc != 0) {
        std::filesystem::remove_all(dir_);
        throw std::runtime_error("private PulseAudio daemon did not start:\n" + out);
    }
    env_.emplace_back("PULSE_RUNTIME_PATH", dir_ + "/runtime");
    env_.emplace_back("PULSE_STATE_PATH", dir_ + "/state");
    env_.emplace_back("PULSE_SERVER", "unix:" + dir_ + "/runtime/native");
    env_.emplace_back("PULSE_COOKIE", dir_ + "/cookie");
}

PrivatePulse::~PrivatePulse() {
    capture(std::string(kScript) + " stop " + shell_quote(dir_));
    env_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string PrivatePulse::run(const std::string& command) const {
    const auto [rc, out] = capture(". " + shell_quote(dir_ + "/env") + " && " + command);
    if (rc != 0) {
        throw std::runtime_error("command failed (" + std::to_string(rc) + "): " + command + "\n" +
                                 out);
    }
    return out;
}

std::string PrivatePulse::null_sink(const std::string& name, const std::string& description) {
    return "load-module module-null-sink sink_name=" + name +
           " sink_properties='device.description=\"" + description + "\"'";
}

std::vector<std::string> PrivatePulse::fake_microphone(const std::string& name,
                                                       const std::string& description) {
    return {null_sink(name + "_feed", "Feed of " + description),
            "load-module module-remap-source master=" + name + "_feed.monitor source_name=" + name +
                " source_properties='device.description=\"" + description + "\"'"};
}

}  // namespace nalvoro::testing
