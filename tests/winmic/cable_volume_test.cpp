/*
 * Checks raise_cable_volume, which sets every active cable endpoint, render and capture alike, to
 * full level and unmuted, and returns each one's name and level before the change. The fixture
 * gives the render end 0.4 and muted, the capture end 1.0 and unmuted, and the speaker 0.3 and
 * muted, so any change or omission shows in the stored values. The tests then unplug an end, or
 * inject failures into the level read, the level write or the enumeration, to see which endpoints
 * are skipped and which are still listed.
 */
#include "winmic/cable_volume.h"

#include <gtest/gtest.h>

#include "winmic/fake_setup.h"

namespace nalvoro {
namespace {

using namespace nalvoro::testing;

class CableVolumeTest : public ::testing::Test {
  protected:
    // The third argument of set_volume is the mute flag: it is what the tests read back as muted.
    void SetUp() override {
        add_typical_endpoints(fake);
        fake.set_volume(kCableRenderId, 0.4f, true);
        fake.set_volume(kCableCaptureId, 1.0f, false);
        fake.set_volume(kSpeakerId, 0.3f, true);
    }
    FakeEndpointServices fake;
};

TEST_F(CableVolumeTest, RaisesBothCableEndsAndReportsTheLevelsBefore) {
    // The entries follow the order in which the typical machine adds the cable ends: render first,
    // then capture.
    const auto entries = raise_cable_volume(fake);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "CABLE Input (VB-Audio Virtual Cable)");
    EXPECT_FLOAT_EQ(entries[0].previous_level, 0.4f);
    EXPECT_EQ(entries[1].name, "CABLE Output (VB-Audio Virtual Cable)");
    EXPECT_FLOAT_EQ(entries[1].previous_level, 1.0f);  // already full: still set and listed
    for (const char* id : {kCableRenderId, kCableCaptureId}) {
        EXPECT_FLOAT_EQ(fake.endpoint(id)->level, 1.0f) << id;
        EXPECT_FALSE(fake.endpoint(id)->muted) << id;
    }
    // Other devices are neither changed nor listed.
    EXPECT_FLOAT_EQ(fake.endpoint(kSpeakerId)->level, 0.3f);
    EXPECT_TRUE(fake.endpoint(kSpeakerId)->muted);
}

TEST_F(CableVolumeTest, InactiveCableEndpointsAreNotTouched) {
    // Unplugging the render end must leave its level and mute exactly as the fixture set them.
    fake.set_state(kCableRenderId, device_state::unplugged);
    const auto entries = raise_cable_volume(fake);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "CABLE Output (VB-Audio Virtual Cable)");
    EXPECT_FLOAT_EQ(fake.endpoint(kCableRenderId)->level, 0.4f);
    EXPECT_TRUE(fake.endpoint(kCableRenderId)->muted);
}

TEST_F(CableVolumeTest, AnUnreadableLevelLeavesTheEndpointAloneAndUnlisted) {
    // A failing level read drops the endpoint before anything is written, so its level stays and
    // it is not listed.
    fake.inject({.call = FakeCall::master_level, .endpoint_id = kCableRenderId});
    const auto entries = raise_cable_volume(fake);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "CABLE Output (VB-Audio Virtual Cable)");
    EXPECT_FLOAT_EQ(fake.endpoint(kCableRenderId)->level, 0.4f);
}

TEST_F(CableVolumeTest, FailedSettingCallsAreIgnoredAndTheEndpointIsStillListed) {
    // The level write and the unmute are separate calls. A failing write leaves 0.4 in place, but
    // the endpoint is still listed and still gets unmuted.
    fake.inject({.call = FakeCall::set_master_level, .endpoint_id = kCableRenderId});
    const auto entries = raise_cable_volume(fake);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FLOAT_EQ(fake.endpoint(kCableRenderId)->level, 0.4f);
    EXPECT_FALSE(fake.endpoint(kCableRenderId)->muted);  // unmuting still ran
}

TEST_F(CableVolumeTest, NothingToRaiseGivesAnEmptyList) {
    // A failure at any enumeration step gives an empty list rather than an error.
    for (const FakeCall call :
         {FakeCall::create_enumerator, FakeCall::enumerate, FakeCall::count}) {
        fake.clear_failures();
        fake.inject({.call = call});
        EXPECT_TRUE(raise_cable_volume(fake).empty()) << static_cast<int>(call);
    }
    // A machine with only an ordinary microphone has nothing to raise.
    FakeEndpointServices no_cable;
    no_cable.add_endpoint({"{mic}", DataFlow::capture, device_state::active, "Mic", "USB"});
    EXPECT_TRUE(raise_cable_volume(no_cable).empty());
}

}  // namespace
}  // namespace nalvoro
