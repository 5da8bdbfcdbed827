// A private PulseAudio daemon for one test (Linux only), started through scripts/pulse-private.
// The constructor starts it with the given extra .pa lines and points this process's libpulse
// clients at it (PULSE_SERVER and friends); the destructor stops it by its PID and restores the
// environment. Tests that construct one should be skipped when `available()` is false.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace nalvoro::testing {

class PrivatePulse {
  public:
    // Throws std::runtime_error with the daemon's log when it does not come up.
    explicit PrivatePulse(const std::vector<std::string>& pa_lines);
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    // Whether the pulseaudio and pactl programs are installed.
    static bool available();

    // Runs a shell command (pactl, pacmd, paplay, parecord, ...) against this daemon and returns
    // its standard output; throws std::runtime_error when it exits non-zero. Test code only.
    std::string run(const std::string& command) const;

    const std::string& folder() const { return dir_; }

    // The .pa line of a null sink with the given name and description.
    static std::string null_sink(const std::string& name, const std::string& description);
    // The lines of a fake microphone: a null sink "<name>_feed" and a remapped source over its
    // monitor named `name` with the given description; play into "<name>_feed" to speak.
    static std::vector<std::string> fake_microphone(const std::string& name,
                                                    const std::string& description);

  private:
    std::string dir_;
    std::list<ScopedEnv> env_;  // the variables pointing libpulse here (a list: they cannot move)
};

}  // namespace nalvoro::testing
