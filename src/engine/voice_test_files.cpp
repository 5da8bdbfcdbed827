#include "engine/voice_test_files.h"

#include <bit>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/audio_format.h"
#include "winmic/data_folder.h"

namespace nalvoro {
namespace {

constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBytesPerSample = 4;

void put_text(std::vector<std::uint8_t>& out, std::string_view four) {
    out.insert(out.end(), four.begin(), four.end());
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

// Puts the whole file in place of whatever has the name, or leaves that as it was. Opening the
// name itself would wait forever on a FIFO (on the UI thread, with `recording_lock` held), follow
// a link to another file, and on a full disk leave a cut-off take in place of the last whole one.
bool write_whole_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    return replace_file_atomically(
               path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .has_value();
}

}  // namespace

std::vector<std::uint8_t> voice_test_wav_bytes(std::span<const float> samples) {
    // The size fields are 32-bit; a take is at most 20 s (3,840,000 bytes), far below that.
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * kBytesPerSample);
    std::vector<std::uint8_t> out;
    out.reserve(kWavHeaderBytes + data_bytes);
    put_text(out, "RIFF");
    put_u32(out, 36 + data_bytes);
    put_text(out, "WAVE");
    put_text(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, kFormatIeeeFloat);
    put_u16(out, kChannels);
    put_u32(out, kSampleRate);
    put_u32(out, kSampleRate * kChannels * kBytesPerSample);
    put_u16(out, kChannels * kBytesPerSample);
    put_u16(out, kBytesPerSample * 8);
    put_text(out, "data");
    put_u32(out, data_bytes);
    for (const float sample : samples) {
        put_u32(out, std::bit_cast<std::uint32_t>(sample));
    }
    return out;
}

void write_voice_test_wavs_to(const std::filesystem::path& folder,
                              const VoiceTestRecording& recording) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    write_whole_file(folder / "ses-testi-ham.wav", voice_test_wav_bytes(recording.raw));
    write_whole_file(folder / "ses-testi-temiz.wav", voice_test_wav_bytes(recording.clean));
}

void write_voice_test_wavs(const VoiceTestRecording& recording) {
    if (const auto folder = data_folder()) {
        write_voice_test_wavs_to(*folder, recording);
    }
}

}  // namespace nalvoro
