#include "winmic/default_switch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "winmic/data_folder.h"
#include "winmic/fake_setup.h"
#include "winmic/testing_env.h"

namespace nalvoro {
namespace {

using ::testing::ElementsAre;
using namespace nalvoro::testing;

std::vector<std::string> ids_per_role(const FakeEndpointServices& fake) {
    std::vector<std::string> ids;
    for (const Role role : CAPTURE_ROLES) {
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
    restore_default_mic(fake);
    EXPECT_EQ(fake.calls(FakeCall::create_default_setter), 0);
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST_F(DefaultSwitch, RestoreSetsTheSavedDefaultsThenDeletesTheFile) {
    fake.set_default_capture(kCableCaptureId);
    write_file(file, std::string(kMicId) + "\r\n" + kMicId + "\r\n" + kHeadsetId + "\r\n");
    restore_default_mic(fake);
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, kHeadsetId));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DefaultSwitch, AFailedRestoreKeepsTheFileAndIsRepeatedWhole) {
    fake.set_default_capture(kCableCaptureId);
    const std::string saved = std::string(kMicId) + "\n" + kMicId + "\n" + kHeadsetId;
    write_file(file, saved);
    fake.inject({.call = FakeCall::set_default_endpoint, .role = Role::communications, .times = 1});

    restore_default_mic(fake);
    EXPECT_EQ(read_file(file), saved);
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, kCableCaptureId));

    fake.reset_counts();
    restore_default_mic(fake);
    EXPECT_EQ(fake.set_default_calls().size(), 3u);
    EXPECT_THAT(ids_per_role(fake), ElementsAre(kMicId, kMicId, kHeadsetId));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DefaultSwitch, SavedIdsReachTheSetterVerbatimAsData) {
    // An endpoint that no longer exists, an empty line and shell-like text: each is only an ID.
    write_file(file, "{gone}\n\n\"; del /q *\" & echo");
    restore_default_mic(fake);
    const auto calls = fake.set_default_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].id, "{gone}");
    EXPECT_EQ(calls[1].id, "");
    EXPECT_EQ(calls[2].id, "\"; del /q *\" & echo");
    EXPECT_TRUE(std::filesystem::exists(file));  // refused IDs keep the saved list
}

}  // namespace
}  // namespace nalvoro
