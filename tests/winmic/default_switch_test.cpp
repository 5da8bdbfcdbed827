/*
 * Checks reading and setting the default capture endpoint per role, the checks a saved list must
 * pass before it is restored, and the restores at normal time and at exit. Roles come in
 * kCaptureRoles order (console, multimedia, communications), and a saved list maps to them by
 * position. The fixture roots the data folder in a temporary folder and starts from the typical
 * machine, so the defaults are kMicId twice and then kHeadsetId. A restore reads the list, checks
 * every entry, sets all three roles and deletes the file only when all of this succeeded;
 * otherwise the file is kept as it was.
 */
#include "winmic/default_switch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "winmic/data_folder.h"
#include "winmic/fake_setup.h"

namespace nalvoro {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace nalvoro::testing;

std::vector<std::string> ids_per_role(const FakeEndpointServices& fake) {
    std::vector<std::string> ids;
    for (const Role role : kCaptureRoles) {
        ids.push_back(fake.default_id(DataFlow::capture, role).value_or("<none>"));
    }
    return ids;
}

class DefaultSwitch : public ::testing::Test {
  protected:
    void SetUp() override { add_typical_endpoints(fake); }

    TempFolder temp;
    ScopedDataRoot data_root{temp.path()};
    std::filesystem::path file = temp.path() / "Nalvoro" / "prev_mic.txt";
    FakeEndpointServices fake;
};

TEST_F(DefaultSwitch, CurrentDefaultsAreReadForTheThreeRolesInOrder) {
    EXPECT_THAT(*current_default_capture_ids(fake), ElementsAre(kMicId, kMicId, kHeadsetId));
}

TEST_F(DefaultSwitch, CurrentDefaultsAreAllOrNothing) {
    // Failing multimedia, the second role, makes the whole result absent.
    fake.inject({.call = FakeCall::default_endpoint, .role = Role::multimedia});
    EXPECT_FALSE(current_default_capture_ids(fake));
    // The query stops at the failing role: communications is never asked.
    EXPECT_EQ(fake.calls(FakeCall::default_endpoint), 2);

    fake.clear_failures();
    // A failure reading the ID of the communications default is enough to lose all three.
    fake.inject({.call = FakeCall::id, .endpoint_id = kHeadsetId});
    EXPECT_FALSE(current_default_capture_ids(fake));

    fake.clear_failures();
    fake.inject({.call = FakeCall::create_enumerator});
    // Without an enumerator nothing can be read.
    EXPECT_FALSE(current_default_capture_ids(fake));
}

TEST_F(DefaultSwitch, NoCaptureEndpointMeansNoDefaults) {
    // With no endpoints at all there is no default to read, so the result is absent.
    FakeEndpointServices empty;
    EXPECT_FALSE(current_default_capture_ids(empty));
}

TEST_F(DefaultSwitch, ListEntriesMapToRolesByPosition) {
    // A shorter list repeats its last entry for the remaining roles, and entries past the third
    // are ignored. For example, {cable, headset} sets console to the cable and both other roles to
    // the headset.
    const std::pair<EndpointIdList, std::vector<std::string>> cases[] = {
        {{kHeadsetId}, {kHeadsetId, kHeadsetId, kHeadsetId}},
        {{kCableCaptureId, kHeadsetId}, {kCableCaptureId, kHeadsetId, kHeadsetId}},
        {{kHeadsetId, kCableCaptureId, kMicId, "unused"}, {kHeadsetId, kCableCaptureId, kMicId}},
    };
    for (const auto& [list, expected] : cases) {
        // Counts are reset so each case sees only its own three set calls.
        fake.reset_counts();
        ASSERT_TRUE(set_default_endpoints(fake, list)) << list.size() << " entries";
        EXPECT_EQ(ids_per_role(fake), expected) << list.size() << " entries";
        // Every role is set, also one whose default already was that endpoint.
        EXPECT_EQ(fake.calls(FakeCall::set_default_endpoint), 3);
    }
}

TEST_F(DefaultSwitch, AFailingRoleKeepsTheOthersAndGivesTheFirstFailure) {
    // Console and communications fail with different texts. Multimedia is still set between them,
    // and the first failure's text is the one returned.
    fake.inject({.call = FakeCall::set_default_endpoint,
                 .text = "first (0x80070005)",
                 .role = Role::console});
    fake.inject({.call = FakeCall::set_default_endpoint,
                 .text = "second (0x80070490)",
                 .role = Role::communications});
    // set_default_capture_endpoint sends one ID to all three roles.
    const auto result = set_default_capture_endpoint(fake, kCableCaptureId);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "first (0x80070005)");
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kCableCaptureId, kHeadsetId));
}

TEST_F(DefaultSwitch, PolicyObjectFailureIsReturnedAndNothingIsSet) {
    // When the setter object cannot be created, its error text is returned and no role is set.
    fake.inject(
        {.call = FakeCall::create_default_setter, .text = "Class not registered (0x80040154)"});
    const auto result = set_default_capture_endpoint(fake, kCableCaptureId);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Class not registered (0x80040154)");
    EXPECT_TRUE(fake.set_default_calls().empty());
    // With that failure still in place, an empty list also fails.
    EXPECT_FALSE(set_default_endpoints(fake, {}));
}

TEST_F(DefaultSwitch, RestoreWithoutTheFileTouchesNoEndpoint) {
    // Without a saved file, the setter is never created and the data folder is not made.
    EXPECT_EQ(restore_default_mic(fake).outcome, RestoreResult::Outcome::nothing_saved);
    EXPECT_EQ(fake.calls(FakeCall::create_default_setter), 0);
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST_F(DefaultSwitch, RestoreSetsTheSavedDefaultsThenDeletesTheFile) {
    fake.set_default_capture(kCableCaptureId);
    // The saved file uses CRLF line ends, including a final one, and still reads as the three IDs.
    write_file(file, std::string(kMicId) + "\r\n" + kMicId + "\r\n" + kHeadsetId + "\r\n");
    const RestoreResult result = restore_default_mic(fake);
    EXPECT_EQ(result.outcome, RestoreResult::Outcome::restored);
    EXPECT_THAT(result.saved, ElementsAre(kMicId, kMicId, kHeadsetId));
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, kHeadsetId));
    // The file is deleted only after all roles are set.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DefaultSwitch, AFailedRestoreKeepsTheFileAndIsRepeatedWhole) {
    fake.set_default_capture(kCableCaptureId);
    const std::string saved = std::string(kMicId) + "\n" + kMicId + "\n" + kHeadsetId;
    write_file(file, saved);
    // The one-time failure hits communications, the last role, after console and multimedia have
    // already been set.
    fake.inject({.call = FakeCall::set_default_endpoint, .role = Role::communications, .times = 1});

    const RestoreResult failed = restore_default_mic(fake);
    EXPECT_EQ(failed.outcome, RestoreResult::Outcome::failed);
    // The injected failure carries no text of its own, so the reason is the fake's default failure
    // text.
    EXPECT_EQ(failed.reason, "Unspecified error (0x80004005)");
    // The file stays byte for byte as written, so a later restore can try again.
    EXPECT_EQ(read_file(file), saved);
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, kCableCaptureId));

    fake.reset_counts();
    // The repeat sets all three roles again, not only the one that failed, and then deletes the
    // file.
    restore_default_mic(fake);
    EXPECT_EQ(fake.set_default_calls().size(), 3u);
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, kHeadsetId));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DefaultSwitch, OnlyPresentCaptureEndpointsAreRestored) {
    // A vanished device, the cable's render end (an output), a disabled microphone and an empty
    // line: each makes the list not restorable; nothing is set and the file stays for later.
    fake.add_endpoint({"{0.0.1.00000000}.{off}", DataFlow::capture, device_state::disabled,
                       "Old Microphone", "USB Audio"});
    // Each case expects as its reason the entry that stops the restore. An empty line inside the
    // list gives an empty reason, and the last case shows that a fault in the third entry stops
    // the whole list.
    const std::pair<std::string, std::string> cases[] = {
        {"{gone}", "{gone}"},
        {kCableRenderId, kCableRenderId},
        {"{0.0.1.00000000}.{off}", "{0.0.1.00000000}.{off}"},
        {std::string(kMicId) + "\n\n" + kHeadsetId, ""},
        {std::string(kMicId) + "\n" + kMicId + "\n{gone}", "{gone}"},
    };
    for (const auto& [content, reason] : cases) {
        SCOPED_TRACE(content);
        fake.set_default_capture(kCableCaptureId);
        // Each pass resets the defaults to the cable and resets the counts, so its checks see only
        // this pass.
        fake.reset_counts();
        write_file(file, content);
        const RestoreResult result = restore_default_mic(fake);
        EXPECT_EQ(result.outcome, RestoreResult::Outcome::not_restorable);
        EXPECT_EQ(result.reason, reason);
        // Nothing is set for a list that fails its checks: the checks run before any role changes.
        EXPECT_TRUE(fake.set_default_calls().empty());
        EXPECT_EQ(read_file(file), content);
        EXPECT_THAT(ids_per_role(fake), ElementsAre(kCableCaptureId, kCableCaptureId,
                                                    kCableCaptureId));
        // A capture restore never touches the render default.
        EXPECT_EQ(fake.default_id(DataFlow::render, Role::console), std::nullopt);
    }
    // Once the device is back, the same file restores.
    write_file(file, std::string(kMicId) + "\n" + kMicId + "\n{back}");
    fake.add_endpoint({"{back}", DataFlow::capture, device_state::active, "Back", "USB Audio"});
    EXPECT_EQ(restore_default_mic(fake).outcome, RestoreResult::Outcome::restored);
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, "{back}"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DefaultSwitch, AWayBackLeadsEveryRoleToAPresentEndpointAndOneToAMicrophone) {
    // The present endpoints are passed in rather than read from the fake, so the speaker counts as
    // absent.
    const std::vector<std::string> present = {kMicId, kCableCaptureId, kHeadsetId};
    struct Case {
        EndpointIdList ids;
        bool leads_to_a_microphone;
        bool way_back;
    };
    // A list leads to a microphone when some role maps to a present endpoint other than the cable.
    // It is a way back when, in addition, every role maps to a present endpoint, the cable
    // included. {mic, "{gone}"} leads to a microphone, but its last two roles map to the gone ID,
    // so it is no way back. A list of only the cable does neither, and neither does an empty list.
    const Case cases[] = {
        {{kMicId, kMicId, kHeadsetId}, true, true},
        {{kHeadsetId}, true, true},
        {{kMicId, kHeadsetId, kHeadsetId, "{gone}"}, true, true},  // a fourth entry is never used
        // Roles that held the cable get it back, as long as one role has a microphone.
        {{kMicId, kMicId, kCableCaptureId}, true, true},
        {{kCableCaptureId, kHeadsetId}, true, true},
        {{kCableCaptureId}, false, false},
        {{kCableCaptureId, kCableCaptureId, kCableCaptureId}, false, false},
        {{}, false, false},
        {{kMicId, "{gone}"}, true, false},
        {{kCableCaptureId, "{gone}"}, false, false},
        {{kSpeakerId}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        EXPECT_EQ(leads_to_a_microphone(c.ids, kCableCaptureId, present), c.leads_to_a_microphone);
        EXPECT_EQ(is_way_back(c.ids, kCableCaptureId, present), c.way_back);
    }
}

// The last restore of a run: a saved microphone that is gone is stood in for by a present one
// other than the cable, only in the roles a cable holds (nothing feeds it once the program is
// gone); a role on anything else keeps its default. The list is kept for when the microphone is
// back.
TEST_F(DefaultSwitch, TheRestoreAtExitStandsInForAnUnpluggedMicrophone) {
    using Outcome = RestoreResult::Outcome;
    const std::string headset = "Headset Microphone (USB Audio)";
    const std::string mic = "Microphone (Realtek(R) Audio)";
    // Builds a preparation step that removes the given endpoints, so a case can run with those
    // devices unplugged.
    const auto unplug = [](std::vector<std::string> ids) {
        return [ids](FakeEndpointServices& machine) {
            for (const std::string& id : ids) {
                machine.remove_endpoint(id);
            }
        };
    };
    // A preparation step that leaves the typical machine unchanged.
    const auto as_it_is = [](FakeEndpointServices&) {};
    struct Case {
        const char* name;
        // No value means no file is written.
        std::optional<std::string> file;
        std::function<void(FakeEndpointServices&)> prepare;
        std::string preferred;  // the selected microphone's name
        Outcome outcome;
        // Expected default for each role after the restore.
        EndpointIdList after;
        // Expected name of the endpoint that stood in, or empty when none did.
        std::string stand_in;
        // Defaults before the restore; unless a case says otherwise, every role holds the cable.
        EndpointIdList before = {kCableCaptureId, kCableCaptureId, kCableCaptureId};
    };
    const std::string cable = kCableCaptureId;
    const Case cases[] = {
        {"saved microphones present",
         std::string(kMicId) + "\n" + kMicId + "\n" + kHeadsetId,
         as_it_is,
         headset,
         Outcome::restored,
         {kMicId, kMicId, kHeadsetId},
         ""},
        {"nothing saved",
         std::nullopt,
         as_it_is,
         headset,
         Outcome::nothing_saved,
         {cable, cable, cable},
         ""},
        {"gone: the selected microphone",
         "{gone}",
         as_it_is,
         headset,
         Outcome::stood_in,
         {kHeadsetId, kHeadsetId, kHeadsetId},
         headset},
        {"gone, selected one absent: the first one",
         "{gone}",
         as_it_is,
         "Old Microphone",
         Outcome::stood_in,
         {kMicId, kMicId, kMicId},
         mic},
        {"the cable selected: never the cable",
         "{gone}",
         as_it_is,
         "CABLE Output (VB-Audio Virtual Cable)",
         Outcome::stood_in,
         {kMicId, kMicId, kMicId},
         mic},
        {"only the gone role stood in for",
         std::string(kMicId) + "\n" + kMicId + "\n{gone}",
         as_it_is,
         headset,
         Outcome::stood_in,
         {kMicId, kMicId, kHeadsetId},
         headset},
        {"the cable's roles keep it",
         std::string(kHeadsetId) + "\n" + kHeadsetId + "\n" + cable,
         unplug({kHeadsetId}),
         headset,
         Outcome::stood_in,
         {kMicId, kMicId, cable},
         mic},
        {"an output device saved",
         kCableRenderId,
         as_it_is,
         headset,
         Outcome::stood_in,
         {kHeadsetId, kHeadsetId, kHeadsetId},
         headset},
        {"selected one absent: a first start's order, not a \"Virtual\" one",
         "{gone}",
         [unplug](FakeEndpointServices& machine) {
             unplug({kMicId, kHeadsetId})(machine);
             machine.add_endpoint({"{line}", DataFlow::capture, device_state::active, "Line",
                                   "Virtual Audio Driver"});
             machine.add_endpoint({kHeadsetId, DataFlow::capture, device_state::active,
                                   "Headset Microphone", "USB Audio"});
         },
         "Old Microphone",
         Outcome::stood_in,
         {kHeadsetId, kHeadsetId, kHeadsetId},
         headset},
        {"only a streaming microphone besides the cable: that one",
         "{gone}",
         [unplug](FakeEndpointServices& machine) {
             unplug({kMicId, kHeadsetId})(machine);
             machine.add_endpoint({"{steam}", DataFlow::capture, device_state::active, "Microphone",
                                   "Steam Streaming Microphone"});
         },
         "Old Microphone",
         Outcome::stood_in,
         {"{steam}", "{steam}", "{steam}"},
         "Microphone (Steam Streaming Microphone)"},
        {"the cable alone: nothing set",
         "{gone}",
         unplug({kMicId, kHeadsetId}),
         headset,
         Outcome::not_restorable,
         {cable, cable, cable},
         ""},
        {"the cable in one role: only that one stood in for",
         "{gone}",
         as_it_is,
         headset,
         Outcome::stood_in,
         {kMicId, kMicId, kHeadsetId},
         headset,
         {kMicId, kMicId, cable}},
        {"the cable in one role whose saved microphone is present: that one back",
         std::string(kHeadsetId) + "\n" + kHeadsetId + "\n{gone}",
         as_it_is,
         mic,
         Outcome::not_restorable,
         {kHeadsetId, kMicId, kMicId},
         "",
         {cable, kMicId, kMicId}},
        {"no role on a cable: nothing set (the switch off, a stale list)",
         "{gone}",
         as_it_is,
         headset,
         Outcome::not_restorable,
         {kMicId, kMicId, kMicId},
         "",
         {kMicId, kMicId, kMicId}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine per case keeps one case's unplugged or added endpoints from reaching the
        // next.
        FakeEndpointServices machine;
        add_typical_endpoints(machine);
        // The before defaults are applied role by role in kCaptureRoles order.
        for (std::size_t i = 0; i < kCaptureRoles.size(); ++i) {
            machine.set_default(DataFlow::capture, kCaptureRoles[i], c.before[i]);
        }
        // Removing the file first stops a file kept by an earlier case from being read here;
        // removing a missing file is not an error.
        std::filesystem::remove(file);
        if (c.file) {
            write_file(file, *c.file);
        }
        c.prepare(machine);

        // The preferred name is compared with endpoint names in their full form, name followed by
        // description in parentheses.
        const RestoreResult result = restore_default_mic_at_exit(machine, c.preferred);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.stand_in, c.stand_in);
        EXPECT_EQ(ids_per_role(machine), c.after);
        EXPECT_EQ(machine.default_id(DataFlow::render, Role::console), std::nullopt);
        // kept_file() must match whether the file still exists, and a kept file must be unchanged.
        EXPECT_EQ(result.kept_file(), std::filesystem::exists(file));
        if (result.kept_file()) {
            EXPECT_EQ(read_file(file), *c.file) << "kept as it was";
        }
        if (c.outcome == Outcome::stood_in) {
            EXPECT_THAT(
                restore_report_line(result),
                AllOf(HasSubstr("\"" + result.reason + "\""),
                      HasSubstr("yerine \"" + c.stand_in + "\""), HasSubstr("liste saklandı")));
        } else {
            EXPECT_THAT(restore_report_line(result), Not(HasSubstr("yerine")));
        }
    }
}

TEST_F(DefaultSwitch, AStandInTheSystemRefusesKeepsTheFile) {
    fake.set_default_capture(kCableCaptureId);
    write_file(file, "{gone}");
    fake.inject({.call = FakeCall::set_default_endpoint, .text = "refused (0x80070005)"});
    const RestoreResult result = restore_default_mic_at_exit(fake, "");
    EXPECT_EQ(result.outcome, RestoreResult::Outcome::failed);
    EXPECT_EQ(result.reason, "refused (0x80070005)");
    EXPECT_EQ(read_file(file), "{gone}");
}

}  // namespace
}  // namespace nalvoro
