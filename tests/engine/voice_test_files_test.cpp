#include "engine/voice_test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace nalvoro {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

TEST(VoiceTestFiles, HeaderBytesOfA480SampleTake) {
    const std::vector<float> take(480, 0.0f);
    const std::vector<std::uint8_t> bytes = voice_test_wav_bytes(take);
    const std::uint8_t header[44] = {
        'R',  'I',  'F',  'F',  0xA4, 0x07, 0x00, 0x00,  // 36 + 1920 = 1956
        'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',   //
        0x10, 0x00, 0x00, 0x00,                          // format chunk size 16
        0x03, 0x00, 0x01, 0x00,                          // IEEE float, one channel
        0x80, 0xBB, 0x00, 0x00,                          // 48000 Hz
        0x00, 0xEE, 0x02, 0x00,                          // 192000 bytes per second
        0x04, 0x00, 0x20, 0x00,                          // 4 bytes per frame, 32 bits
        'd',  'a',  't',  'a',  0x80, 0x07, 0x00, 0x00,  // 1920 bytes of samples
    };
    ASSERT_EQ(bytes.size(), 1964u);
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);
}

TEST(VoiceTestFiles, SizesAndSamplesAsRecorded) {
    struct Case {
        std::size_t samples;
        std::uint32_t riff_size;
        std::uint32_t data_size;
    };
    for (const Case c : {Case{0, 36, 0}, Case{480, 1956, 1920}, Case{960000, 3840036, 3840000}}) {
        SCOPED_TRACE(c.samples);
        std::vector<float> take(c.samples);
        for (std::size_t i = 0; i < take.size(); ++i) {
            take[i] = static_cast<float>(i % 97) * 0.5f - 12.0f;  // beyond [-1, 1] on purpose
        }
        const auto bytes = voice_test_wav_bytes(take);
        ASSERT_EQ(bytes.size(), 44 + 4 * c.samples);
        EXPECT_EQ(u32_at(bytes, 4), c.riff_size);
        EXPECT_EQ(u32_at(bytes, 40), c.data_size);
        for (std::size_t i = 0; i < take.size(); i += 4801) {
            EXPECT_EQ(u32_at(bytes, 44 + 4 * i), std::bit_cast<std::uint32_t>(take[i]));
        }
    }
}

TEST(VoiceTestFiles, WritesBothTakesIntoANewDataFolder) {
    TempFolder appdata;
    const ScopedEnv env("APPDATA", appdata.path().string());
    VoiceTestRecording recording;
    recording.raw = {0.25f, -0.5f};
    recording.clean = {31.5f, 2.0f};

    write_voice_test_wavs(recording);

    const std::filesystem::path folder = appdata.path() / "Nalvoro";
    EXPECT_EQ(read_file(folder / "ses-testi-ham.wav"), voice_test_wav_bytes(recording.raw));
    EXPECT_EQ(read_file(folder / "ses-testi-temiz.wav"), voice_test_wav_bytes(recording.clean));
}

TEST(VoiceTestFiles, TruncatesOldFilesAndGoesOnAfterAFailedFile) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "ses-testi-ham.wav");  // cannot be written
    std::ofstream(folder.path() / "ses-testi-temiz.wav", std::ios::binary)
        << std::string(5000, 'x');
    VoiceTestRecording recording;
    recording.raw = {1.0f};
    recording.clean = {2.0f};

    write_voice_test_wavs_to(folder.path(), recording);

    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "ses-testi-ham.wav"));
    EXPECT_EQ(read_file(folder.path() / "ses-testi-temiz.wav"),
              voice_test_wav_bytes(recording.clean));
}

#ifndef _WIN32
// What has a take's name is replaced, never opened: a FIFO would hold the UI thread until a reader
// came, and a link would have the take written over the file it points to.
TEST(VoiceTestFiles, AFifoOrALinkAtANameIsReplacedNotWrittenInto) {
    TempFolder folder;
    const auto raw = folder.path() / "ses-testi-ham.wav";
    const auto clean = folder.path() / "ses-testi-temiz.wav";
    const auto elsewhere = folder.path() / "notes.txt";
    ASSERT_EQ(::mkfifo(raw.c_str(), 0644), 0);
    std::ofstream(elsewhere, std::ios::binary) << "keep me";
    std::filesystem::create_symlink(elsewhere, clean);
    VoiceTestRecording recording;
    recording.raw = {0.5f};
    recording.clean = {0.25f};

    write_voice_test_wavs_to(folder.path(), recording);

    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(raw)));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(clean)));
    EXPECT_EQ(read_file(raw), voice_test_wav_bytes(recording.raw));
    EXPECT_EQ(read_file(clean), voice_test_wav_bytes(recording.clean));
    const auto kept = read_file(elsewhere);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
}
#endif

}  // namespace
}  // namespace nalvoro
