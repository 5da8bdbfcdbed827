// The PulseAudio backend against a private daemon holding the virtual cable (a null sink, its
// monitor being the cable's capture end) and a fake microphone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/server_waits.h"
#include "support/eventually.h"
#include "support/private_pulse.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "winmic/cable_branding.h"
#include "winmic/cable_volume.h"
#include "winmic/data_folder.h"
#include "winmic/default_switch.h"
#include "winmic/endpoint_queries.h"

namespace nalvoro {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace nalvoro::testing;

constexpr const char* kCableDescription = "CABLE Input (VB-Audio Virtual Cable)";

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

class PulseBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivatePulse::available()) {
            GTEST_SKIP() << "pulseaudio and pactl are not installed";
        }
        std::vector<std::string> lines = {PrivatePulse::null_sink("cable", kCableDescription)};
        for (const auto& line : PrivatePulse::fake_microphone("fakemic", "Fake Microphone")) {
            lines.push_back(line);
        }
        lines.push_back("set-default-source fakemic");
        pulse_ = std::make_unique<PrivatePulse>(lines);
        services_ = make_platform_endpoint_services();
    }

    std::string pactl(const std::string& arguments) {
        return trimmed(pulse_->run("pactl " + arguments));
    }

    std::string description_of(const char* kind, const std::string& name) {
        // "pactl list" prints "Name: <name>" and a few lines later "Description: <text>".
        const std::string listing = pulse_->run(std::string("pactl list ") + kind);
        const auto at = listing.find("Name: " + name + "\n");
        if (at == std::string::npos) {
            return "<missing>";
        }
        const auto description = listing.find("Description: ", at);
        const auto end = listing.find('\n', description);
        return listing.substr(description + 13, end - description - 13);
    }

    TempFolder temp_;
    ScopedDataRoot data_root_{temp_.path()};
    std::unique_ptr<PrivatePulse> pulse_;
    std::unique_ptr<EndpointServices> services_;
};

TEST_F(PulseBackend, QueriesSeeTheCableAndTheDefaultMicrophone) {
    EXPECT_EQ(find_cable_capture_id(*services_), "cable.monitor");
    EXPECT_EQ(default_microphone_name(*services_), "Fake Microphone");
    EXPECT_THAT(*current_default_capture_ids(*services_),
                ElementsAre("fakemic", "fakemic", "fakemic"));
}

TEST_F(PulseBackend, SwitchesTheDefaultSourceToTheCableAndRestoresIt) {
    const auto before = current_default_capture_ids(*services_);
    ASSERT_TRUE(before);
    ASSERT_TRUE(save_default_ids(*before));

    const auto cable = find_cable_capture_id(*services_);
    ASSERT_TRUE(cable);
    ASSERT_TRUE(set_default_capture_endpoint(*services_, *cable));
    EXPECT_EQ(pactl("get-default-source"), "cable.monitor");
    EXPECT_EQ(default_microphone_name(*services_),
              "Monitor of CABLE Input (VB-Audio Virtual Cable)");

    restore_default_mic(*services_);
    EXPECT_EQ(pactl("get-default-source"), "fakemic");
    EXPECT_FALSE(std::filesystem::exists(*prev_mic_path()));
}

TEST_F(PulseBackend, AnUnknownIdIsRefusedAndTheSavedListKept) {
    // An ID that is only digits must not be taken as a device index.
    ASSERT_TRUE(save_default_ids({"no-such-source", "0"}));
    restore_default_mic(*services_);
    EXPECT_EQ(pactl("get-default-source"), "fakemic");
    EXPECT_TRUE(read_saved_default_ids());

    const auto result = set_default_capture_endpoint(*services_, "0");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), HasSubstr("No such entity"));
}

// Whether a thread of this process carries `name` (libpulse names a client's loop thread).
bool thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        if (std::getline(comm, text) && text == name) {
            return true;
        }
    }
    return false;
}

// A quit gives up on a server that hangs: the restore already waiting for it ends at once, and so
// does every later request, instead of each running into the 5 s limit. The saved list stays for
// the next start; once the waits run again, the same restore succeeds.
TEST_F(PulseBackend, AbandonedWaitsEndAtOnceAndKeepTheWayBack) {
    ASSERT_TRUE(save_default_ids({"fakemic", "fakemic", "fakemic"}));
    pactl("set-default-source cable.monitor");
    std::ifstream pid_file(pulse_->folder() + "/pid");
    pid_t pid = 0;
    ASSERT_TRUE(pid_file >> pid);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);

    using Clock = std::chrono::steady_clock;
    RestoreResult during;
    Clock::duration waited{};
    std::thread restoring([&] {
        const auto started = Clock::now();
        during = restore_default_mic(*services_);
        waited = Clock::now() - started;
    });
    // The restore is connecting: its client's loop thread runs.
    const bool connecting = eventually([] { return thread_named("endpoints"); },
                                       std::chrono::seconds(4), std::chrono::milliseconds(2));
    abandon_sound_server_waits();
    restoring.join();
    const auto started = Clock::now();
    const RestoreResult after = restore_default_mic(*services_);
    const auto waited_after = Clock::now() - started;
    resume_sound_server_waits();
    ASSERT_EQ(kill(pid, SIGCONT), 0);

    EXPECT_TRUE(connecting);
    EXPECT_EQ(during.outcome, RestoreResult::Outcome::failed);
    EXPECT_EQ(after.outcome, RestoreResult::Outcome::failed);
    // Far below the server's time limit of 5 s.
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_LT(waited_after, std::chrono::seconds(1));
    EXPECT_TRUE(read_saved_default_ids());
    EXPECT_EQ(pactl("get-default-source"), "cable.monitor");

    EXPECT_EQ(restore_default_mic(*services_).outcome, RestoreResult::Outcome::restored);
    EXPECT_EQ(pactl("get-default-source"), "fakemic");
}

TEST_F(PulseBackend, RaisesTheCablesSinkAndMonitorFromLoweredAndMuted) {
    pactl("set-sink-volume cable 40%");
    pactl("set-sink-mute cable 1");
    pactl("set-source-volume cable.monitor 40%");
    pactl("set-source-mute cable.monitor 1");
    pactl("set-source-volume fakemic 30%");

    const auto entries = raise_cable_volume(*services_);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, kCableDescription);
    EXPECT_NEAR(entries[0].previous_level, 0.4f, 0.001f);
    EXPECT_EQ(entries[1].name, "Monitor of CABLE Input (VB-Audio Virtual Cable)");
    EXPECT_NEAR(entries[1].previous_level, 0.4f, 0.001f);

    EXPECT_THAT(pactl("get-sink-volume cable"), HasSubstr("/ 100% /"));
    EXPECT_THAT(pactl("get-sink-volume cable"), Not(HasSubstr("/  40% /")));
    EXPECT_EQ(pactl("get-sink-mute cable"), "Mute: no");
    EXPECT_THAT(pactl("get-source-volume cable.monitor"), HasSubstr("/ 100% /"));
    EXPECT_EQ(pactl("get-source-mute cable.monitor"), "Mute: no");
    EXPECT_THAT(pactl("get-source-volume fakemic"), HasSubstr("/  30% /"));
}

TEST_F(PulseBackend, BrandsTheCableThroughTheCommandInterface) {
    ScopedEnv language("LANGUAGE", std::nullopt);
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv messages("LC_MESSAGES", std::nullopt);
    ScopedEnv lang("LANG", "tr_TR.UTF-8");
    EXPECT_EQ(brand_cable_endpoints(*services_), 2);
    EXPECT_EQ(description_of("sinks", "cable"), "Nalvoro Kablo (VB-Audio Virtual Cable)");
    EXPECT_EQ(description_of("sources", "cable.monitor"),
              "Nalvoro Mikrofon (VB-Audio Virtual Cable)");
    EXPECT_EQ(description_of("sources", "fakemic"), "Fake Microphone");
    // Still recognised as the cable after renaming.
    EXPECT_EQ(find_cable_capture_id(*services_), "cable.monitor");

    ScopedEnv english("LANG", "en_US.UTF-8");
    EXPECT_EQ(brand_cable_endpoints(*services_), 2);
    EXPECT_EQ(description_of("sinks", "cable"), "Nalvoro Cable (VB-Audio Virtual Cable)");
    EXPECT_EQ(description_of("sources", "cable.monitor"),
              "Nalvoro Microphone (VB-Audio Virtual Cable)");
}

TEST_F(PulseBackend, WithoutACommandInterfaceNothingIsRenamed) {
    pactl("unload-module module-cli-protocol-unix");
    EXPECT_EQ(brand_cable_endpoints(*services_), 0);
    EXPECT_EQ(description_of("sinks", "cable"), kCableDescription);
}

}  // namespace
}  // namespace nalvoro
