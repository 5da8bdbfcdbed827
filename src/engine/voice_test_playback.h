// Playing back the voice test: the raw take, or the clean take through the effect preset that is
// selected at the moment, on the default output device.
//
// Play (UI thread) copies both takes, renders one preview of the clean take per preset with
// build_effect_previews, and starts the stream with play_voice_test. The stream's callback
// (the device layer's thread) resamples the chosen track linearly from 48 kHz to the device's
// rate and writes it to every channel; past the end it writes silence until the stream is
// released. Switching raw/processed or the preset while it plays changes the track at the next
// device period, from the same position.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio.h"
#include "engine/shared_state.h"

namespace nalvoro {

inline constexpr std::uint64_t kPreviewPresetCount = 4;  // Studio, Podcast, Clear, Natural

// Shared by the UI thread and the playback callback. `raw` and `previews` never change after
// creation, so the callback reads them without a lock.
struct VoiceTestPlaybackData {
    std::vector<float> raw;  // the raw take, 48 kHz mono
    std::vector<std::vector<float>>
        previews;                          // clean take through presets 0..3, clamped to [-1, 1]
    std::shared_ptr<EngineShared> engine;  // the live preset_index
    // Whole 48 kHz samples played so far; written by the callback, read by the UI (progress,
    // end of the take). Relaxed: it orders nothing else.
    std::atomic<std::uint64_t> position{0};
    // Set by the UI: play the preview of the selected preset (true) or `raw` (false).
    std::atomic<bool> play_processed{false};
};

// What the panel keeps while a playback exists. Releasing `stream` stops it and its callbacks.
struct VoiceTestPlayback {
    std::unique_ptr<audio::Stream> stream;
    std::shared_ptr<VoiceTestPlaybackData> data;
};

// Owned by the playback stream's data callback.
struct PlaybackCallbackState {
    std::shared_ptr<VoiceTestPlaybackData> data;
    std::uint64_t channels;  // of the stream, at least 1
    double position;         // fractional read position in 48 kHz samples
    double step;             // 48000 / the device's rate
};

// For each preset from `first` up to (not including) `end`, in order: the clean take through a
// fresh effect chain of that preset in blocks of 480 samples (the last one shorter), clamped to
// [-1, 1], appended to `previews`.
void render_preset_previews(std::span<const float> clean, std::uint64_t first, std::uint64_t end,
                            std::vector<std::vector<float>>& previews);

// The playback data for a copied recording: `raw` taken over, the four previews rendered from
// `clean`, position 0. UI thread; four passes over up to 20 s of audio.
std::shared_ptr<VoiceTestPlaybackData> build_effect_previews(VoiceTestRecording recording,
                                                             std::shared_ptr<EngineShared> engine,
                                                             bool play_processed);

// Starts playing `data` on the host's default output device. Fails with "Çıkış cihazı yok" /
// "No output device", "Desteklenmeyen örnek formatı: <format>" / "Unsupported sample format:
// <format>", or the device layer's text; no stream remains after a failure.
std::expected<std::unique_ptr<audio::Stream>, std::string> play_voice_test(
    audio::Host& host, std::shared_ptr<VoiceTestPlaybackData> data);

// The stream's data callback: fills the whole interleaved block. Takes no lock, allocates
// nothing.
void on_playback_data(PlaybackCallbackState& state, std::span<float> block);

// The stream's error callback: prints "dinleme hatası: <text>" and nothing else.
void on_playback_error(std::string_view error_text);

}  // namespace nalvoro
