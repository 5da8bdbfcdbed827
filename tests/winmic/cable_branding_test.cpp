/*
 * Checks the UTF-16 helpers and the branding of the virtual cable's audio endpoints against
 * FakeEndpointServices. brand_cable_endpoints returns how many endpoints had their new names
 * committed. A branded friendly name is the brand word followed by "(VB-Audio Virtual Cable)". It
 * also writes the driver's friendly name to cable media devices, and those writes do not add to
 * the count. Faults are injected per call and per endpoint to show which failures cost which
 * endpoint.
 */
#include "winmic/cable_branding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "winmic/fake_setup.h"
#include "winmic/wide_text.h"

namespace nalvoro {
namespace {

using ::testing::ElementsAre;
using namespace nalvoro::testing;

// Wraps wide_until_nul so that byte lists can be written inline in braces.
std::u16string u16(const std::vector<std::uint8_t>& bytes) {
    return wide_until_nul(bytes);
}

TEST(WideText, NulTerminatedForms) {
    const auto bytes = wide_nul_bytes("VB-Audio Virtual Cable");
    // There are 22 characters at two bytes each, plus a two-byte NUL, giving 46 bytes. The low
    // byte comes first, so 'V' is followed by 0.
    EXPECT_EQ(bytes.size(), 46u);
    EXPECT_EQ(bytes[0], 'V');
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[44], 0);
    EXPECT_EQ(bytes[45], 0);
    // U+011F is stored low byte first as 0x1F 0x01, then the NUL unit.
    EXPECT_THAT(wide_nul_bytes("\xC4\x9F"), ElementsAre(0x1F, 0x01, 0, 0));  // "ğ"

    // Empty text still yields the terminating unit.
    EXPECT_EQ(to_wide_nul(""), std::u16string(1, u'\0'));
    // U+1F3A4 lies beyond 16 bits, so it becomes a surrogate pair.
    EXPECT_EQ(to_wide_nul("{0.0.1}.\xC3\xBC\xF0\x9F\x8E\xA4"),
              std::u16string(u"{0.0.1}.\u00FC\U0001F3A4") + u'\0');
    // The invalid byte 0xFF becomes U+FFFD. The literal is split so that 'b' is not read as part
    // of the \xFF escape.
    EXPECT_EQ(to_wide_nul("a\xFF"
                          "b"),
              std::u16string(u"a\uFFFDb") + u'\0');
}

TEST(WideText, WideUntilNulStopsAtTheFirstZeroUnitOrTheEnd) {
    // Reading stops at the first zero unit, and the later 'C' is ignored.
    EXPECT_EQ(u16({'A', 0, 'B', 0, 0, 0, 'C', 0}), u"AB");
    EXPECT_EQ(u16({'A', 0, 'B', 0}), u"AB");  // no zero unit: the whole buffer
    // Three bytes make one full unit; the odd byte left over is dropped.
    EXPECT_EQ(u16({'A', 0, 'B'}), u"A");      // an odd last byte is no unit
    EXPECT_EQ(u16({0, 0, 'A', 0}), u"");
    // A lone high surrogate is kept, not replaced. The split literal keeps 'A' out of the hex
    // escape.
    EXPECT_EQ(u16({0x3D, 0xD8, 'A', 0}), std::u16string(u"\xD83D"
                                                        u"A"));  // units kept as read
}

TEST(BrandNames, FollowTheSystemsPrimaryLanguage) {
    // The three IDs ending in 0x1F get the Turkish names. 0x041E, which differs only in that low
    // byte, gets English like the others.
    const std::tuple<std::uint16_t, const char*, const char*> cases[] = {
        {0x041F, "Nalvoro Mikrofon", "Nalvoro Kablo"},
        {0x001F, "Nalvoro Mikrofon", "Nalvoro Kablo"},
        {0x081F, "Nalvoro Mikrofon", "Nalvoro Kablo"},
        {0x0409, "Nalvoro Microphone", "Nalvoro Cable"},
        {0x0407, "Nalvoro Microphone", "Nalvoro Cable"},
        {0x041E, "Nalvoro Microphone", "Nalvoro Cable"},
    };
    for (const auto& [language, capture, render] : cases) {
        const BrandNames names = brand_names(language);
        EXPECT_EQ(names.capture, capture) << language;
        EXPECT_EQ(names.render, render) << language;
    }
}

// Each test starts from the typical endpoints: the microphone and both cable ends, among any
// others.
class Branding : public ::testing::Test {
  protected:
    void SetUp() override { add_typical_endpoints(fake); }
    FakeEndpointServices fake;
};

TEST_F(Branding, RenamesBothCableEndsInTheSystemsLanguage) {
    fake.set_ui_language(0x041F);
    // Both cable ends are renamed and counted. The capture end gets the microphone word and the
    // render end the cable word, while the real microphone keeps its name.
    EXPECT_EQ(brand_cable_endpoints(fake), 2);
    EXPECT_EQ(fake.endpoint(kCableCaptureId)->friendly_name(),
              "Nalvoro Mikrofon (VB-Audio Virtual Cable)");
    EXPECT_EQ(fake.endpoint(kCableRenderId)->friendly_name(),
              "Nalvoro Kablo (VB-Audio Virtual Cable)");
    EXPECT_EQ(fake.endpoint(kMicId)->friendly_name(), "Microphone (Realtek(R) Audio)");

    fake.set_ui_language(0x0409);
    // Endpoints that are already branded are still found and renamed in the new language.
    EXPECT_EQ(brand_cable_endpoints(fake), 2);  // a second run brands the same endpoints again
    EXPECT_EQ(fake.endpoint(kCableCaptureId)->friendly_name(),
              "Nalvoro Microphone (VB-Audio Virtual Cable)");
    EXPECT_EQ(fake.endpoint(kCableRenderId)->friendly_name(),
              "Nalvoro Cable (VB-Audio Virtual Cable)");
}

// Endpoints are picked whatever their state, including not_present and disabled, and data flow
// picks the brand word. "nalvoro" in lower case and "VB-Audio Virtual Cable A" do not match
// exactly, and "CABLE-16" is left alone despite a matching description.
TEST_F(Branding, SelectsByExactInterfaceNameAndDescriptionWithout16InAnyState) {
    FakeEndpointServices only;
    only.add_endpoint({"a", DataFlow::render, device_state::not_present, "Old", "Nalvoro"});
    only.add_endpoint(
        {"b", DataFlow::capture, device_state::disabled, "CABLE Output", "VB-Audio Virtual Cable"});
    only.add_endpoint({"c", DataFlow::capture, device_state::active, "CABLE-16 Output",
                       "VB-Audio Virtual Cable"});
    only.add_endpoint(
        {"d", DataFlow::render, device_state::active, "CABLE-A Input", "VB-Audio Virtual Cable A"});
    only.add_endpoint({"e", DataFlow::render, device_state::unplugged, "X", "nalvoro"});
    EXPECT_EQ(brand_cable_endpoints(only), 2);
    EXPECT_EQ(only.endpoint("a")->friendly_name(), "Nalvoro Cable (VB-Audio Virtual Cable)");
    EXPECT_EQ(only.endpoint("b")->friendly_name(), "Nalvoro Microphone (VB-Audio Virtual Cable)");
    EXPECT_EQ(only.endpoint("c")->friendly_name(), "CABLE-16 Output (VB-Audio Virtual Cable)");
    EXPECT_EQ(only.endpoint("d")->friendly_name(), "CABLE-A Input (VB-Audio Virtual Cable A)");
    EXPECT_EQ(only.endpoint("e")->friendly_name(), "X (nalvoro)");
}

// Each case fails one step for the render end only. That end keeps its old name and is not
// counted, while the capture end is still branded.
TEST_F(Branding, AnEndpointIsCountedOnlyWhenItsNamesWereCommitted) {
    const std::pair<FakeFailure, const char*> cases[] = {
        {{.call = FakeCall::open_store, .endpoint_id = kCableRenderId}, "open"},
        {{.call = FakeCall::read_property, .endpoint_id = kCableRenderId}, "read"},
        {{.call = FakeCall::data_flow, .endpoint_id = kCableRenderId}, "flow"},
        {{.call = FakeCall::write_property, .endpoint_id = kCableRenderId, .times = 1}, "write 1"},
        {{.call = FakeCall::commit, .endpoint_id = kCableRenderId}, "commit"},
        {{.call = FakeCall::item, .endpoint_id = kCableRenderId}, "item"},
    };
    for (const auto& [failure, name] : cases) {
        FakeEndpointServices machine;
        add_typical_endpoints(machine);
        machine.inject(failure);
        EXPECT_EQ(brand_cable_endpoints(machine), 1) << name;
        EXPECT_EQ(machine.endpoint(kCableRenderId)->friendly_name(),
                  "CABLE Input (VB-Audio Virtual Cable)")
            << name;
        EXPECT_EQ(machine.endpoint(kCableCaptureId)->friendly_name(),
                  "Nalvoro Microphone (VB-Audio Virtual Cable)")
            << name;
    }
}

TEST_F(Branding, NothingBrandedWithoutEndpointServices) {
    // If the enumerator cannot be made or cannot list endpoints, nothing is branded.
    for (const FakeCall call : {FakeCall::create_enumerator, FakeCall::enumerate}) {
        FakeEndpointServices machine;
        add_typical_endpoints(machine);
        machine.inject({.call = call});
        EXPECT_EQ(brand_cable_endpoints(machine), 0) << static_cast<int>(call);
    }
    FakeEndpointServices no_cable;
    EXPECT_EQ(brand_cable_endpoints(no_cable), 0);
}

TEST_F(Branding, CableMediaDevicesGetTheDriversFriendlyName) {
    fake.add_media_device({u"High Definition Audio Device", {}});
    fake.add_media_device({u"VB-Audio Virtual Cable", {}});
    // 127 units take 254 bytes, plus 2 for the NUL, which makes 256 and fits. This device is left
    // alone only because its name does not match.
    fake.add_media_device({std::u16string(127, u'x'), {}});  // 256 bytes with its NUL: fits
    fake.add_media_device({std::u16string(128, u'y'), {}});  // does not fit: skipped
    fake.add_media_device({u"VB-Audio Virtual Cable", {}});
    EXPECT_EQ(brand_cable_endpoints(fake), 2);
    const auto devices = fake.media_device_list();
    EXPECT_TRUE(devices[0].written.empty());
    EXPECT_EQ(devices[1].written, wide_nul_bytes("VB-Audio Virtual Cable"));
    EXPECT_TRUE(devices[2].written.empty());
    EXPECT_TRUE(devices[3].written.empty());
    EXPECT_EQ(devices[4].written, wide_nul_bytes("VB-Audio Virtual Cable"));
    // Every device's description is read, including the one too long to use.
    EXPECT_EQ(fake.calls(FakeCall::read_description), 5);
}

TEST_F(Branding, AMediaDeviceStepThatFailsChangesNothingElse) {
    fake.add_media_device({u"VB-Audio Virtual Cable", {}});
    fake.inject({.call = FakeCall::write_friendly_name});
    // A failed media device write or a failed device listing leaves the endpoint count at 2.
    EXPECT_EQ(brand_cable_endpoints(fake), 2);
    fake.inject({.call = FakeCall::media_devices});
    EXPECT_EQ(brand_cable_endpoints(fake), 2);
}

}  // namespace
}  // namespace nalvoro
