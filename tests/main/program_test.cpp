#include "main/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/diagnostic_capture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "winmic/fake_setup.h"

namespace nalvoro {
namespace {

using namespace nalvoro::testing;

class MaintenanceOptions : public ::testing::Test {
  protected:
    void SetUp() override {
        add_typical_endpoints(fake);
        fake.set_default_capture(kCableCaptureId);
        write_file(saved, std::string(kMicId) + "\n" + kMicId + "\n" + kHeadsetId);
    }

    int run(std::vector<std::string_view> args) { return run_program(args, fake, shell); }

    bool restored() const {
        return fake.default_id(DataFlow::capture, Role::console) == kMicId &&
               !std::filesystem::exists(saved);
    }
    bool branded() const { return fake.endpoint(kCableCaptureId)->description != "CABLE Output"; }

    TempFolder temp;
    ScopedDataRoot data_root{temp.path()};
    std::filesystem::path saved = temp.path() / "Nalvoro" / "prev_mic.txt";
    FakeEndpointServices fake;
    // A maintenance option ends the program before the shell; anything else reaches it (here as
    // a second instance, which ends at once).
    bool reached_shell = false;
    ShellEntry shell{
        .claim_single_instance =
            [this] {
                reached_shell = true;
                return InstanceClaim::already_running;
            },
        .bring_existing_window_forward = [](std::string_view, std::string_view) { return false; },
        .run_window = [](const WindowOptions&, bool) -> std::expected<void, std::string> {
            ADD_FAILURE() << "a window for a maintenance run";
            return {};
        },
    };
};

TEST_F(MaintenanceOptions, RestoreMicRestoresAndEndsWithZero) {
    EXPECT_EQ(run({"nalvoro", "--restore-mic"}), 0);
    EXPECT_TRUE(restored());
    EXPECT_FALSE(branded());
    EXPECT_FALSE(reached_shell);
}

TEST_F(MaintenanceOptions, RestoreMicComesFirstAndEndsWithZeroEvenWhenTheRestoreFails) {
    fake.inject({.call = FakeCall::create_default_setter});
    EXPECT_EQ(run({"nalvoro", "--brand-cable", "--restore-mic"}), 0);
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_FALSE(branded());
    EXPECT_EQ(fake.calls(FakeCall::create_enumerator), 1);  // the restore's own look at the mics
}

TEST_F(MaintenanceOptions, RestoreMicSaysWhatItRestoredOrWhyItCouldNot) {
    struct Case {
        const char* name;
        std::optional<std::string> saved;  // absent: no file
        const char* says;
        bool file_stays;
    };
    const Case cases[] = {
        {"a microphone", std::string(kMicId), "varsayılan mikrofon geri yüklendi: ", false},
        {"an output device", std::string(kCableRenderId), "geri yüklenemedi: ", true},
        {"no saved list", std::nullopt, "kayıtlı liste yok", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.set_default_capture(kCableCaptureId);
        std::filesystem::remove(saved);
        if (c.saved) {
            write_file(saved, *c.saved);
        }
        DiagnosticCapture diagnostics;
        EXPECT_EQ(run({"nalvoro", "--restore-mic"}), 0);
        const std::string said = diagnostics.text();
        EXPECT_THAT(said, ::testing::HasSubstr(c.says));
        if (c.saved) {
            EXPECT_THAT(said, ::testing::HasSubstr(*c.saved));
        }
        EXPECT_EQ(std::filesystem::exists(saved), c.file_stays);
        // An output device never becomes a default of any kind.
        EXPECT_EQ(fake.default_id(DataFlow::render, Role::console), std::nullopt);
    }
}

TEST_F(MaintenanceOptions, BrandCableEndsWithTheNumberRenamed) {
    EXPECT_EQ(run({"nalvoro", "--tray", "--brand-cable"}), 2);
    EXPECT_TRUE(branded());
    EXPECT_TRUE(std::filesystem::exists(saved));  // nothing restored
    EXPECT_FALSE(reached_shell);

    FakeEndpointServices no_cable;
    const std::vector<std::string_view> args = {"--brand-cable"};  // the program path counts too
    EXPECT_EQ(run_program(args, no_cable, shell), 0);
    EXPECT_EQ(no_cable.calls(FakeCall::create_enumerator), 1);
}

TEST_F(MaintenanceOptions, OnlyExactArgumentsAreOptions) {
    EXPECT_EQ(
        run({"nalvoro", "--Restore-mic", "--brand-cable=1", " --brand-cable", "-restore-mic"}), 0);
    EXPECT_FALSE(restored());
    EXPECT_FALSE(branded());
    EXPECT_EQ(fake.calls(FakeCall::create_enumerator), 0);
    EXPECT_EQ(fake.calls(FakeCall::create_default_setter), 0);
    EXPECT_TRUE(reached_shell);
}

// A normal start against a scripted shell: which steps ran, with what.
struct EntryCase {
    const char* name;
    std::vector<std::string_view> args;
    InstanceClaim claim;
    std::optional<std::string> framework_error;
    int exit_code;
    bool looked_up;     // the first instance's window was brought forward
    bool window_run;    // the framework ran
    bool window_shown;  // ... with the window visible at creation
};

TEST(ProgramEntry, SingleInstanceWindowOptionsAndFrameworkFailure) {
    const std::vector<EntryCase> cases = {
        {"first start", {"nalvoro"}, InstanceClaim::first, {}, 0, false, true, true},
        {"first start in the tray", {"nalvoro", "--tray"}, InstanceClaim::first, {}, 0, false, true, false},
        {"option compared exactly", {"nalvoro", "--Tray", "--tray=1"}, InstanceClaim::first, {}, 0, false, true, true},
        {"second start", {"nalvoro"}, InstanceClaim::already_running, {}, 0, true, false, false},
        {"second start in the tray", {"nalvoro", "--tray"}, InstanceClaim::already_running, {}, 0, false, false, false},
        {"framework failure", {"nalvoro"}, InstanceClaim::first, "no display", 1, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEndpointServices fake;
        bool looked_up = false;
        std::optional<WindowOptions> ran;
        std::optional<bool> ran_in_tray;
        const ShellEntry shell{
            .claim_single_instance = [&] { return c.claim; },
            .bring_existing_window_forward =
                [&](std::string_view class_name, std::string_view title) {
                    EXPECT_EQ(class_name, "Window Class");
                    EXPECT_EQ(title, "Nalvoro");
                    looked_up = true;
                    return true;
                },
            .run_window = [&](const WindowOptions& options,
                              bool in_tray) -> std::expected<void, std::string> {
                ran = options;
                ran_in_tray = in_tray;
                if (c.framework_error) {
                    return std::unexpected(*c.framework_error);
                }
                return {};
            },
        };
        DiagnosticCapture diagnostics;
        EXPECT_EQ(run_program(c.args, fake, shell), c.exit_code);
        const std::string errors = diagnostics.text();
        EXPECT_EQ(looked_up, c.looked_up);
        ASSERT_EQ(ran.has_value(), c.window_run);
        if (ran) {
            EXPECT_EQ(ran->visible, c.window_shown);
            EXPECT_EQ(*ran_in_tray, !c.window_shown);
            EXPECT_EQ(ran->class_name, "Window Class");
            EXPECT_EQ(ran->title, "Nalvoro");
            EXPECT_EQ(ran->width_points, 380.0f);
            EXPECT_EQ(ran->height_points, 518.0f);
            EXPECT_EQ(ran->icon.width, 64);
            EXPECT_EQ(ran->icon.height, 64);
            EXPECT_EQ(ran->icon.pixels.size(), 64u * 64u * 4u);
        }
        EXPECT_EQ(errors, c.framework_error ? "Error: " + *c.framework_error + "\n" : "");
        EXPECT_EQ(fake.calls(FakeCall::create_enumerator), 0);  // no maintenance ran
    }
}

}  // namespace
}  // namespace nalvoro
