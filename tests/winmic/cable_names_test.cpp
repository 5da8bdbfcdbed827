/*
 * Checks how endpoint names are classified and how the endpoint queries choose their results on a
 * fake machine. The name tests pass literal lists to is_virtual_cable_name, keep_virtual_cables
 * and microphone_choices. The query tests start from add_typical_endpoints, then clear a default,
 * inject failures or change endpoint state before calling default_microphone_name or
 * find_cable_capture_id. The loops call clear_failures so that each pass sees only its own
 * injected failure.
 */
#include "winmic/cable_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "winmic/endpoint_queries.h"
#include "winmic/fake_setup.h"

namespace nalvoro {
namespace {

using ::testing::ElementsAre;
using namespace nalvoro::testing;

TEST(CableNames, RecognisesTheCableByEitherPattern) {
    // Matching is exact in letter case and spacing. A name counts if it contains the cable's
    // driver name, or if it has the product name alone inside parentheses. Lowercase letters, a
    // doubled space, extra words inside the parentheses, a product name without parentheses and
    // the empty string all fail.
    const std::pair<const char*, bool> cases[] = {
        {"CABLE Input (VB-Audio Virtual Cable)", true},
        {"CABLE Output (VB-Audio Virtual Cable)", true},
        {"Nalvoro Mikrofon (VB-Audio Virtual Cable)", true},
        {"Anything (Nalvoro)", true},
        {"VB-Audio Virtual Cable", true},
        {"Nalvoro Microphone", false},                    // product name without parentheses
        {"Mic (Nalvoro Audio)", false},                   // not the product name alone inside them
        {"CABLE Input (vb-audio virtual cable)", false},  // other letter case
        {"CABLE Input (VB-Audio Virtual  Cable)", false},
        {"(nalvoro)", false},
        {"", false},
    };
    // Streaming the name lets a failing case identify itself.
    for (const auto& [name, cable] : cases) {
        EXPECT_EQ(is_virtual_cable_name(name), cable) << name;
    }
}

TEST(CableNames, KeepVirtualCablesFiltersInOrder) {
    // Only matching names remain, in their input order; the parentheses in the speaker's
    // description do not count as a match.
    EXPECT_THAT(
        keep_virtual_cables({"Speakers (Realtek(R) Audio)", "CABLE Input (VB-Audio Virtual Cable)",
                             "Headphones", "Nalvoro Cable (Nalvoro)"}),
        ElementsAre("CABLE Input (VB-Audio Virtual Cable)", "Nalvoro Cable (Nalvoro)"));
    // An empty input gives an empty result, not an error.
    EXPECT_TRUE(keep_virtual_cables({}).empty());
}

TEST(CableNames, MicrophoneChoicesDropCablesAndSteamStreaming) {
    // The list mixes a cable capture end, a streaming microphone and the product's own device with
    // ordinary microphones. The last entry shows the streaming check is case-sensitive, since its
    // lowercase text is kept.
    const std::vector<std::string> names = {"Microphone (Realtek(R) Audio)",
                                            "CABLE Output (VB-Audio Virtual Cable)",
                                            "Microphone (Steam Streaming Microphone)",
                                            "Headset (USB Audio)",
                                            "Nalvoro Mikrofon (Nalvoro)",
                                            "steam streaming lowercase"};
    // A copy taken before the call proves that microphone_choices leaves its input unchanged.
    const auto before = names;
    EXPECT_THAT(microphone_choices(names),
                ElementsAre("Microphone (Realtek(R) Audio)", "Headset (USB Audio)",
                            "steam streaming lowercase"));
    EXPECT_EQ(names, before);
    EXPECT_TRUE(microphone_choices({}).empty());
}

// --- the queries over the endpoints ---

class Queries : public ::testing::Test {
  protected:
    // Each test starts from the typical machine: the console default is kMicId and the
    // communications default is kHeadsetId.
    void SetUp() override { add_typical_endpoints(fake); }
    FakeEndpointServices fake;
};

TEST_F(Queries, DefaultMicrophoneNameIsTheConsoleDefaultsFriendlyName) {
    // The expected text is the endpoint's name followed by its description in parentheses, as the
    // fake's entry gives them.
    EXPECT_EQ(default_microphone_name(fake), "Microphone (Realtek(R) Audio)");
    // An empty ID removes the console default, so there is no name to read.
    fake.set_default(DataFlow::capture, Role::console, "");
    EXPECT_FALSE(default_microphone_name(fake));
}

TEST_F(Queries, DefaultMicrophoneNameIsAbsentWhenAStepFails) {
    // Each pass fails one step of the lookup: creating the enumerator, getting the default,
    // opening the property store or reading the name. Any one of them makes the result absent.
    for (const FakeCall call : {FakeCall::create_enumerator, FakeCall::default_endpoint,
                                FakeCall::open_store, FakeCall::read_property}) {
        fake.clear_failures();
        fake.inject({.call = call});
        EXPECT_FALSE(default_microphone_name(fake)) << static_cast<int>(call);
    }
}

TEST_F(Queries, CableCaptureIdIsTheFirstActiveCableCaptureEndpoint) {
    // On the typical machine, the cable's capture end is the only active capture endpoint whose
    // name matches.
    EXPECT_EQ(find_cable_capture_id(fake), kCableCaptureId);

    // A second cable capture end later in the enumeration is not chosen...
    fake.add_endpoint({"{second}", DataFlow::capture, device_state::active, "CABLE-A Output",
                       "VB-Audio Virtual Cable A"});
    EXPECT_EQ(find_cable_capture_id(fake), kCableCaptureId);
    // ...unless the first cannot be read or is not active.
    fake.inject({.call = FakeCall::id, .endpoint_id = kCableCaptureId, .times = 1});
    EXPECT_EQ(find_cable_capture_id(fake), "{second}");
    fake.inject({.call = FakeCall::read_property, .endpoint_id = kCableCaptureId, .times = 1});
    EXPECT_EQ(find_cable_capture_id(fake), "{second}");
    // Every state other than active disqualifies the first cable. The state set in the last pass
    // stays in place for the final check.
    for (const std::uint32_t state :
         {device_state::disabled, device_state::not_present, device_state::unplugged}) {
        fake.set_state(kCableCaptureId, state);
        EXPECT_EQ(find_cable_capture_id(fake), "{second}") << state;
    }
    // With the second endpoint gone and the first left unplugged by the loop, only the render end
    // still matches by name, and a render endpoint is never chosen.
    fake.remove_endpoint("{second}");
    EXPECT_FALSE(find_cable_capture_id(fake));  // the render end never counts
}

}  // namespace
}  // namespace nalvoro
