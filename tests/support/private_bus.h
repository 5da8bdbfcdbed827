// A private D-Bus session bus for one test (Linux only): dbus-daemon with a minimal session
// configuration (no service activation, everything allowed), run as a child of the test so it is
// reaped. The constructor starts it and points this process's clients at it
// (DBUS_SESSION_BUS_ADDRESS); the destructor stops it and restores the variable. Tests that
// construct one should be skipped when `available()` is false.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace nalvoro::testing {

class PrivateBus {
  public:
    // Throws std::runtime_error when the daemon does not come up within 5 s.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Whether dbus-daemon is installed.
    static bool available();

    const std::string& address() const { return address_; }

  private:
    TempFolder folder_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
    std::optional<ScopedEnv> address_env_;
};

}  // namespace nalvoro::testing
