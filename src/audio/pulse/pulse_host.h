// The PulseAudio backend of the audio device layer (Linux; also PipeWire's Pulse server).
#pragma once

#include "audio/audio.h"

#include <memory>

namespace nalvoro::audio {

// A host over the sound server named by the usual libpulse settings (PULSE_SERVER, ...). It keeps
// no connection of its own: every listing connects afresh, and every stream has its own
// connection and thread, so a server restart needs nothing but a new listing.
std::unique_ptr<Host> make_pulse_host();

}  // namespace nalvoro::audio
