#include "platform/shared_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/short_sleep.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace nalvoro {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(SharedWriteFile, CreatesTruncatesAndAppends) {
    const testing::TempFolder folder;
    const fs::path path = folder.path() / "out.bin";
    { std::ofstream(path) << "old content that must go"; }
    auto file = SharedWriteFile::create(path);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_TRUE(file->write(bytes_of("abc")));
    EXPECT_TRUE(file->write(bytes_of("de")));
    // Written straight through: readable while still open.
    EXPECT_EQ(read_file(path), "abcde");
}

TEST(SharedWriteFile, OthersMayReadAndDeleteItWhileItIsOpen) {
    const testing::TempFolder folder;
    const fs::path path = folder.path() / "out.bin";
    auto file = SharedWriteFile::create(path);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write(bytes_of("x")));
    EXPECT_EQ(read_file(path), "x");
    std::error_code error;
    EXPECT_TRUE(fs::remove(path, error)) << error.message();
}

TEST(SharedWriteFile, AMissingFolderIsNotCreated) {
    const testing::TempFolder parent;
    const fs::path folder = parent.path() / "absent";
    const auto file = SharedWriteFile::create(folder / "in.f32");
    ASSERT_FALSE(file);
    EXPECT_FALSE(file.error().empty());
    EXPECT_FALSE(fs::exists(folder));
}

TEST(ShortSleeper, SleepsAboutAsLongAsAsked) {
    ShortSleeper sleeper;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        sleeper.sleep(std::chrono::milliseconds(1));
    }
    // Never (much) less than asked; no upper bound, a loaded machine may oversleep.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(4500));
}

}  // namespace
}  // namespace nalvoro
