// The voice test's two takes saved as WAV files ("ses-testi-ham.wav", the raw take, and
// "ses-testi-temiz.wav", the denoised take before effects) in the user's data folder: 32-bit
// float mono 48 kHz, a 44-byte header and the samples exactly as recorded. Nothing reads them
// back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "engine/shared_state.h"

namespace nalvoro {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The whole file for one take: "RIFF" header, a 16-byte "fmt " chunk (IEEE float, 1 channel,
// 48000 Hz, 192000 bytes/s, 4 bytes per frame, 32 bits) and the "data" chunk with the samples
// as little-endian floats. An empty take gives the 44-byte header alone.
std::vector<std::uint8_t> voice_test_wav_bytes(std::span<const float> samples);

// Writes both files into `folder`, creating it with its parents. Each file replaces whatever has
// its name (never written through a link or into a FIFO) or, when it cannot be written, leaves
// that untouched. Every failure is ignored and the next file is still attempted.
void write_voice_test_wavs_to(const std::filesystem::path& folder,
                              const VoiceTestRecording& recording);

// Writes both files into data_folder(); nothing at all when there is no data folder. Call on
// the UI thread while holding `recording_lock`, when the recording has ended.
void write_voice_test_wavs(const VoiceTestRecording& recording);

}  // namespace nalvoro
