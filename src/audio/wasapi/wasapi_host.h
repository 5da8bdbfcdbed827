// The WASAPI backend of the audio device layer (Windows, shared mode).
#pragma once

#include "audio/audio.h"

#include <expected>
#include <memory>
#include <string>

namespace nalvoro::audio {

// A host over the active audio endpoints. It keeps no COM object between calls: each call
// initialises COM (multithreaded apartment) on its thread for its own duration.
std::unique_ptr<Host> make_wasapi_host();

// The configuration a wave format describes: IEEE float 32/64 -> F32/F64, PCM 8 -> U8,
// 16/32/64 -> I16/I32/I64 (WAVE_FORMAT_EXTENSIBLE by its sub-format and container size).
// `wave_format` points to a WAVEFORMATEX (WAVEFORMATEXTENSIBLE when its tag says so). Fails for
// formats the layer has no name for (24-bit packed PCM, compressed formats).
std::expected<StreamConfig, std::string> wave_format_config(const void* wave_format);

}  // namespace nalvoro::audio
