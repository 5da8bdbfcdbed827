#include "platform/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/replace_file_fixture.h"
#include "support/test_files.h"

namespace nalvoro {
namespace {

using ::testing::ElementsAre;
using testing::names_in;
using testing::read_file;
using testing::write_file;

TEST_F(ReplaceFile, WritesANewFileAndReplacesAnOldOne) {
    ASSERT_TRUE(replace_file_atomically(file, "first\n"));
    EXPECT_EQ(read_file(file), "first\n");
    ASSERT_TRUE(replace_file_atomically(file, "x"));
    EXPECT_EQ(read_file(file), "x");
    ASSERT_TRUE(replace_file_atomically(file, ""));
    EXPECT_EQ(read_file(file), "");
    EXPECT_THAT(names_in(folder), ElementsAre("list.txt"));
}

TEST_F(ReplaceFile, ReplacesWhateverIsAtTheNameWithoutFollowingIt) {
    // A link to a large file elsewhere, and a dangling link pointing out of the folder: the
    // link itself is replaced; the target is neither truncated nor created.
    const std::filesystem::path outside = temp.path() / "outside.bin";
    const std::string large(100 * 1024, 'z');
    struct Case {
        const char* name;
        bool target_exists;
    };
    for (const Case c : {Case{"link to a file", true}, Case{"dangling link", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(outside);
        std::filesystem::remove(file);
        if (c.target_exists) {
            write_file(outside, large);
        }
        std::error_code error;
        std::filesystem::create_symlink(outside, file, error);
        if (error) {
            GTEST_SKIP() << "no symbolic links here: " << error.message();
        }
        ASSERT_TRUE(replace_file_atomically(file, "a\nb\nc"));
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        EXPECT_EQ(read_file(file), "a\nb\nc");
        if (c.target_exists) {
            EXPECT_EQ(read_file(outside), large);
        } else {
            EXPECT_FALSE(std::filesystem::exists(outside));
        }
        EXPECT_THAT(names_in(folder), ElementsAre("list.txt"));
    }
}

TEST_F(ReplaceFile, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
    // The rename cannot replace a folder: the write fails after the temporary file was made.
    std::filesystem::create_directories(file / "inside");
    const auto blocked = replace_file_atomically(file, "{}\n");
    ASSERT_FALSE(blocked);
    EXPECT_FALSE(blocked.error().empty());
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
    EXPECT_THAT(names_in(folder), ElementsAre("list.txt"));

    // No folder to put the temporary file in.
    const auto no_folder = replace_file_atomically(temp.path() / "missing" / "list.txt", "x");
    ASSERT_FALSE(no_folder);
    EXPECT_FALSE(no_folder.error().empty());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "missing"));
}

}  // namespace
}  // namespace nalvoro
