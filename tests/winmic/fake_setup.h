// A typical machine for the endpoint tests: two real microphones, a speaker and the virtual
// cable (render end "CABLE Input", capture end "CABLE Output"), as Windows names them.
#pragma once

#include "winmic/fake/fake_endpoint_services.h"

namespace nalvoro::testing {

inline constexpr const char* kMicId = "{0.0.1.00000000}.{mic}";
inline constexpr const char* kHeadsetId = "{0.0.1.00000000}.{headset}";
inline constexpr const char* kSpeakerId = "{0.0.0.00000000}.{speaker}";
inline constexpr const char* kCableRenderId = "{0.0.0.00000000}.{cable-in}";
inline constexpr const char* kCableCaptureId = "{0.0.1.00000000}.{cable-out}";

inline void add_typical_endpoints(FakeEndpointServices& fake) {
    fake.add_endpoint(
        {kSpeakerId, DataFlow::render, device_state::active, "Speakers", "Realtek(R) Audio"});
    fake.add_endpoint({kCableRenderId, DataFlow::render, device_state::active, "CABLE Input",
                       "VB-Audio Virtual Cable"});
    fake.add_endpoint(
        {kMicId, DataFlow::capture, device_state::active, "Microphone", "Realtek(R) Audio"});
    fake.add_endpoint({kCableCaptureId, DataFlow::capture, device_state::active, "CABLE Output",
                       "VB-Audio Virtual Cable"});
    fake.add_endpoint(
        {kHeadsetId, DataFlow::capture, device_state::active, "Headset Microphone", "USB Audio"});
    fake.set_default_capture(kMicId);
    fake.set_default(DataFlow::capture, Role::communications, kHeadsetId);
}

}  // namespace nalvoro::testing
