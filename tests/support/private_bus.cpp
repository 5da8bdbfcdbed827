#include "support/private_bus.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/child_process.h"

namespace nalvoro::testing {
namespace {

// A session bus that starts no services (the stock session.conf would start accessibility
// services that outlive the test) and lets every client own any name.
constexpr const char* kConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

bool PrivateBus::available() {
    return std::system("command -v dbus-daemon >/dev/null 2>&1") == 0;
}

PrivateBus::PrivateBus() {
    const auto config = folder_.path() / "session.conf";
    std::ofstream(config) << kConfig;
    // Without --fork: the daemon stays our child, so we reap it.
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"});
    auto line = daemon_->read_line(std::chrono::seconds(5));
    if (!line || line->empty()) {
        daemon_->stop(SIGKILL);
        throw std::runtime_error("the private dbus-daemon did not print its address");
    }
    address_ = *line;
    address_env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateBus::~PrivateBus() {
    daemon_->stop(SIGTERM);
    address_env_.reset();
}

}  // namespace nalvoro::testing
