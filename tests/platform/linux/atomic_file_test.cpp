// Replacing a file on Linux: a FIFO at the name, and the new file's permissions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/replace_file_fixture.h"
#include "support/test_files.h"

namespace nalvoro {
namespace {

using testing::read_file;

TEST_F(ReplaceFile, AFifoAtTheNameIsReplacedNotWrittenInto) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    // A reader keeps the FIFO open, so a writer that followed the name would not block either.
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(replace_file_atomically(file, "a\nb\nc"));
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing went into the FIFO
    ::close(reader);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_EQ(read_file(file), "a\nb\nc");
}

TEST_F(ReplaceFile, TheNewFileIsTheUsersAlone) {
    ASSERT_TRUE(replace_file_atomically(file, "x"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace nalvoro
