#include "support/private_pulse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace nalvoro::testing {
namespace {

TEST(PrivatePulse, StartsWithTheGivenDevicesAndStopsAgain) {
    if (!PrivatePulse::available()) {
        GTEST_SKIP() << "pulseaudio is not installed";
    }
    std::string pid_file;
    {
        std::vector<std::string> lines =
            PrivatePulse::fake_microphone("fakemic", "Fake Microphone");
        lines.push_back(PrivatePulse::null_sink("cable", "CABLE Input (VB-Audio Virtual Cable)"));
        PrivatePulse pulse(lines);
        pid_file = pulse.folder() + "/pid";
        const std::string sources = pulse.run("pactl list sources");
        EXPECT_NE(sources.find("Description: Fake Microphone"), std::string::npos);
        EXPECT_NE(sources.find("Description: Monitor of CABLE Input (VB-Audio Virtual Cable)"),
                  std::string::npos);
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
        EXPECT_NE(std::string(std::getenv("PULSE_SERVER")).find(pulse.folder()), std::string::npos);
        EXPECT_THROW(pulse.run("pactl set-default-sink no-such-sink"), std::runtime_error);
    }
    EXPECT_FALSE(std::filesystem::exists(pid_file));
}

}  // namespace
}  // namespace nalvoro::testing
