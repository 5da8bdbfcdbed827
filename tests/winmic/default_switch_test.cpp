#include "winmic/default_switch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "winmic/data_folder.h"
#include "winmic/fake_setup.h"

namespace nalvoro {
namespace {

using ::testing::ElementsAre;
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
    fake.inject({.call = FakeCall::default_endpoint, .role = Role::multimedia});
    EXPECT_FALSE(current_default_capture_ids(fake));
    // The query stops at the failing role: communications is never asked.
    EXPECT_EQ(fake.calls(FakeCall::default_endpoint), 2);

    fake.clear_failures();
    fake.inject({.call = FakeCall::id, .endpoint_id = kHeadsetId});
    EXPECT_FALSE(current_default_capture_ids(fake));

    fake.clear_failures();
    fake.inject({.call = FakeCall::create_enumerator});
    EXPECT_FALSE(current_default_capture_ids(fake));
}

TEST_F(DefaultSwitch, NoCaptureEndpointMeansNoDefaults) {
    FakeEndpointServices empty;
    EXPECT_FALSE(current_default_capture_ids(empty));
}

TEST_F(DefaultSwitch, ListEntriesMapToRolesByPosition) {
    const std::pair<EndpointIdList, std::vector<std::string>> cases[] = {
        {{kHeadsetId}, {kHeadsetId, kHeadsetId, kHeadsetId}},
        {{kCableCaptureId, kHeadsetId}, {kCableCaptureId, kHeadsetId, kHeadsetId}},
        {{kHeadsetId, kCableCaptureId, kMicId, "unused"}, {kHeadsetId, kCableCaptureId, kMicId}},
    };
    for (const auto& [list, expected] : cases) {
        fake.reset_counts();
        ASSERT_TRUE(set_default_endpoints(fake, list)) << list.size() << " entries";
        EXPECT_EQ(ids_per_role(fake), expected) << list.size() << " entries";
        // Every role is set, also one whose default already was that endpoint.
        EXPECT_EQ(fake.calls(FakeCall::set_default_endpoint), 3);
    }
}

TEST_F(DefaultSwitch, AFailingRoleKeepsTheOthersAndGivesTheFirstFailure) {
    fake.inject({.call = FakeCall::set_default_endpoint,
                 .text = "first (0x80070005)",
                 .role = Role::console});
    fake.inject({.call = FakeCall::set_default_endpoint,
                 .text = "second (0x80070490)",
                 .role = Role::communications});
    const auto result = set_default_capture_endpoint(fake, kCableCaptureId);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "first (0x80070005)");
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kCableCaptureId, kHeadsetId));
}

TEST_F(DefaultSwitch, PolicyObjectFailureIsReturnedAndNothingIsSet) {
    fake.inject(
        {.call = FakeCall::create_default_setter, .text = "Class not registered (0x80040154)"});
    const auto result = set_default_capture_endpoint(fake, kCableCaptureId);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Class not registered (0x80040154)");
    EXPECT_TRUE(fake.set_default_calls().empty());
    EXPECT_FALSE(set_default_endpoints(fake, {}));
}

TEST_F(DefaultSwitch, RestoreWithoutTheFileTouchesNoEndpoint) {
    EXPECT_EQ(restore_default_mic(fake).outcome, RestoreResult::Outcome::nothing_saved);
    EXPECT_EQ(fake.calls(FakeCall::create_default_setter), 0);
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST_F(DefaultSwitch, RestoreSetsTheSavedDefaultsThenDeletesTheFile) {
    fake.set_default_capture(kCableCaptureId);
    write_file(file, std::string(kMicId) + "\r\n" + kMicId + "\r\n" + kHeadsetId + "\r\n");
    const RestoreResult result = restore_default_mic(fake);
    EXPECT_EQ(result.outcome, RestoreResult::Outcome::restored);
    EXPECT_THAT(result.saved, ElementsAre(kMicId, kMicId, kHeadsetId));
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, kHeadsetId));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DefaultSwitch, AFailedRestoreKeepsTheFileAndIsRepeatedWhole) {
    fake.set_default_capture(kCableCaptureId);
    const std::string saved = std::string(kMicId) + "\n" + kMicId + "\n" + kHeadsetId;
    write_file(file, saved);
    fake.inject({.call = FakeCall::set_default_endpoint, .role = Role::communications, .times = 1});

    const RestoreResult failed = restore_default_mic(fake);
    EXPECT_EQ(failed.outcome, RestoreResult::Outcome::failed);
    EXPECT_EQ(failed.reason, "Unspecified error (0x80004005)");
    EXPECT_EQ(read_file(file), saved);
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, kCableCaptureId));

    fake.reset_counts();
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
        fake.reset_counts();
        write_file(file, content);
        const RestoreResult result = restore_default_mic(fake);
        EXPECT_EQ(result.outcome, RestoreResult::Outcome::not_restorable);
        EXPECT_EQ(result.reason, reason);
        EXPECT_TRUE(fake.set_default_calls().empty());
        EXPECT_EQ(read_file(file), content);
        EXPECT_THAT(ids_per_role(fake), ElementsAre(kCableCaptureId, kCableCaptureId,
                                                    kCableCaptureId));
        EXPECT_EQ(fake.default_id(DataFlow::render, Role::console), std::nullopt);
    }
    // Once the device is back, the same file restores.
    write_file(file, std::string(kMicId) + "\n" + kMicId + "\n{back}");
    fake.add_endpoint({"{back}", DataFlow::capture, device_state::active, "Back", "USB Audio"});
    EXPECT_EQ(restore_default_mic(fake).outcome, RestoreResult::Outcome::restored);
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, "{back}"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DefaultSwitch, AWayBackLeadsEveryRoleToAPresentMicrophoneOtherThanTheCable) {
    const std::vector<std::string> present = {kMicId, kCableCaptureId, kHeadsetId};
    const std::pair<EndpointIdList, bool> cases[] = {
        {{kMicId, kMicId, kHeadsetId}, true},
        {{kHeadsetId}, true},
        {{kMicId, kHeadsetId, kHeadsetId, "{gone}"}, true},  // a fourth entry is never used
        {{}, false},
        {{kMicId, kMicId, kCableCaptureId}, false},
        {{kMicId, "{gone}"}, false},
        {{kSpeakerId}, false},
    };
    for (const auto& [ids, expected] : cases) {
        EXPECT_EQ(is_way_back(ids, kCableCaptureId, present), expected)
            << ::testing::PrintToString(ids);
    }
}

}  // namespace
}  // namespace nalvoro
