// The win32 backend for real: under Wine, whose MMDevAPI runs against the private PulseAudio
// daemon of scripts/with-pulse (the cable "CABLE Input (VB-Audio Virtual Cable)" with its
// monitor, and "Fake Microphone"). Wine has no IPolicyConfig and no media devices: those paths
// must fail cleanly.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "winmic/cable_branding.h"
#include "winmic/cable_volume.h"
#include "winmic/data_folder.h"
#include "winmic/default_switch.h"
#include "winmic/endpoint_queries.h"

namespace nalvoro {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

constexpr const char* kCableRender = "CABLE Input (VB-Audio Virtual Cable)";
constexpr const char* kCableCapture = "Monitor of CABLE Input (VB-Audio Virtual Cable)";

// "message (code)" or, when the system has no message, the code alone.
bool is_failure_text(const std::string& text, const std::string& code_pattern) {
    return std::regex_match(text, std::regex("(.+ \\()?" + code_pattern + "\\)?")) &&
           (text.back() == ')') == (text.front() != '0');
}

struct Seen {
    std::string id;
    DataFlow flow;
    std::string name;
};

// Every endpoint as the system lists it, with the calls under test asserted on the way.
std::vector<Seen> list_endpoints(EndpointServices& services, DataFlow flow) {
    std::vector<Seen> seen;
    auto enumerator = services.create_enumerator();
    EXPECT_TRUE(enumerator) << enumerator.error();
    if (!enumerator) {
        return seen;
    }
    auto collection = (*enumerator)->endpoints(flow, device_state::active);
    EXPECT_TRUE(collection);
    const std::uint32_t count = collection ? (*collection)->count().value_or(0) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto endpoint = (*collection)->item(i);
        EXPECT_TRUE(endpoint);
        auto id = (*endpoint)->id();
        auto data_flow = (*endpoint)->data_flow();
        auto store = (*endpoint)->open_property_store(StoreAccess::read);
        EXPECT_TRUE(id && data_flow && store);
        auto name = (*store)->read(EndpointProperty::friendly_name);
        EXPECT_TRUE(name);
        seen.push_back({*id, *data_flow, name.value_or("")});
    }
    return seen;
}

class Win32Backend : public ::testing::Test {
  protected:
    std::unique_ptr<EndpointServices> services = make_platform_endpoint_services();
};

TEST_F(Win32Backend, EnumeratesTheCableEndsWithNamesIdsAndFlows) {
    const auto all = list_endpoints(*services, DataFlow::all);
    const auto capture = list_endpoints(*services, DataFlow::capture);
    bool render_end = false;
    for (const Seen& e : all) {
        render_end |= e.name == kCableRender && e.flow == DataFlow::render;
    }
    EXPECT_TRUE(render_end);
    const Seen* capture_end = nullptr;
    for (const Seen& e : capture) {
        EXPECT_EQ(e.flow, DataFlow::capture) << e.name;
        if (e.name == kCableCapture) {
            capture_end = &e;
        }
    }
    ASSERT_NE(capture_end, nullptr);
    EXPECT_THAT(capture_end->id, StartsWith("{0.0.1."));
    EXPECT_EQ(find_cable_capture_id(*services), capture_end->id);
}

TEST_F(Win32Backend, ReadsTheDefaultCaptureEndpointForEveryRole) {
    const auto ids = current_default_capture_ids(*services);
    ASSERT_TRUE(ids);
    ASSERT_THAT(*ids, SizeIs(3));
    const auto capture = list_endpoints(*services, DataFlow::capture);
    for (const std::string& id : *ids) {
        bool listed = false;
        for (const Seen& e : capture) {
            listed |= e.id == id;
        }
        EXPECT_TRUE(listed) << id;
    }
    const auto name = default_microphone_name(*services);
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
}

TEST_F(Win32Backend, WithoutIPolicyConfigSwitchingFailsCleanlyAndTheSavedListStays) {
    const auto cable = find_cable_capture_id(*services);
    ASSERT_TRUE(cable);
    const auto before = current_default_capture_ids(*services);
    const auto result = set_default_capture_endpoint(*services, *cable);
    ASSERT_FALSE(result);
    // REGDB_E_CLASSNOTREG, with the system's message when it has one.
    EXPECT_TRUE(is_failure_text(result.error(), "0x80040154")) << result.error();
    EXPECT_EQ(current_default_capture_ids(*services), before);

    testing::TempFolder temp;
    testing::ScopedDataRoot root(temp.path());
    ASSERT_TRUE(save_default_ids(*before));
    restore_default_mic(*services);
    EXPECT_EQ(read_saved_default_ids(), before);
}

TEST_F(Win32Backend, RaisesEveryActiveCableEndAndOnlyThose) {
    // Wine's endpoint volume is a stand-in: the level always reads 1.0, setting it answers
    // E_NOTIMPL and the mute stays inside Wine. What can be checked here is the selection and
    // that a refused setting call neither fails the operation nor drops the entry.
    const auto entries = raise_cable_volume(*services);
    std::vector<std::string> names;
    for (const CableVolume& entry : entries) {
        names.push_back(entry.name);
        EXPECT_GE(entry.previous_level, 0.0f);
        EXPECT_LE(entry.previous_level, 1.0f);
    }
    EXPECT_THAT(names, UnorderedElementsAre(kCableRender, kCableCapture));
}

TEST_F(Win32Backend, PropertyWritesTakeTextValuesAndCommit) {
    // Writes the cable's current names back unchanged: the VT_LPWSTR values built here must be
    // accepted (the system's own conversion helpers abort under Wine).
    auto enumerator = services->create_enumerator();
    auto collection = (*enumerator)->endpoints(DataFlow::render, device_state::active);
    bool written = false;
    for (std::uint32_t i = 0; i < (*collection)->count().value_or(0); ++i) {
        auto endpoint = (*collection)->item(i);
        auto store = (*endpoint)->open_property_store(StoreAccess::read_write);
        ASSERT_TRUE(store) << store.error();
        const auto description = (*store)->read(EndpointProperty::description);
        ASSERT_TRUE(description);
        if ((*store)->read(EndpointProperty::friendly_name).value_or("") != kCableRender) {
            continue;
        }
        const auto write = (*store)->write(EndpointProperty::description, *description);
        ASSERT_TRUE(write) << write.error();
        const auto commit = (*store)->commit();
        ASSERT_TRUE(commit) << commit.error();
        EXPECT_EQ((*store)->read(EndpointProperty::description), description);
        written = true;
    }
    EXPECT_TRUE(written);

    auto endpoint = (*collection)->item(0);
    auto read_only = (*endpoint)->open_property_store(StoreAccess::read);
    EXPECT_FALSE((*read_only)->write(EndpointProperty::description, "x") && (*read_only)->commit());
}

TEST_F(Win32Backend, BrandingFindsNoMediaDeviceAndNoCableInterfaceUnderWine) {
    // Wine reports the whole name as the interface name, so no endpoint matches the filter.
    auto devices = services->media_devices();
    ASSERT_TRUE(devices) << devices.error();
    EXPECT_FALSE((*devices)->exists(0));
    EXPECT_EQ(brand_cable_endpoints(*services), 0);
    EXPECT_TRUE(find_cable_capture_id(*services));  // the names stayed as they were
}

TEST_F(Win32Backend, WorksOnAThreadAlreadyInASingleThreadedApartment) {
    std::optional<std::string> id;
    HRESULT apartment = E_FAIL;
    std::thread thread([&] {
        apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        id = find_cable_capture_id(*services);
        // Still in its own apartment: asking for the multithreaded one now is refused.
        const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(again, RPC_E_CHANGED_MODE);
    });
    thread.join();
    EXPECT_EQ(apartment, S_OK);
    EXPECT_TRUE(id);
}

TEST_F(Win32Backend, FailuresCarryTheCodeInHexadecimal) {
    auto enumerator = services->create_enumerator();
    auto collection = (*enumerator)->endpoints(DataFlow::capture, device_state::active);
    const auto count = (*collection)->count();
    ASSERT_TRUE(count);
    const auto past_end = (*collection)->item(*count);
    ASSERT_FALSE(past_end);
    EXPECT_TRUE(is_failure_text(past_end.error(), "0x[0-9A-F]{8}")) << past_end.error();
}

}  // namespace
}  // namespace nalvoro
