// Writing a dump file on Linux: what is at the name besides a regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shared_file.h"
#include "support/temp_folder.h"

namespace nalvoro {
namespace {

// A FIFO at the name would hold the writer: without a reader at the opening, with a slow one at
// every write. It is refused at once, also while a reader keeps it open; so is a folder.
TEST(SharedWriteFile, OnlyARegularFileIsWritten) {
    const testing::TempFolder temp;
    const auto fifo = temp.path() / "in.f32";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    auto alone = SharedWriteFile::create(fifo);
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error(), "not a regular file");

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto read = SharedWriteFile::create(fifo);
    ::close(reader);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "not a regular file");

    const auto folder = temp.path() / "out.f32";
    std::filesystem::create_directory(folder);
    auto into_folder = SharedWriteFile::create(folder);
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error(), "not a regular file");
}

}  // namespace
}  // namespace nalvoro
