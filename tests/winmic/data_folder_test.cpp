/*
 * Checks the line splitting rule, the data folder path and the file that keeps the saved default
 * capture IDs. ScopedDataRoot roots the data folder in a temporary folder, so the tests create and
 * read only below it. The list lives in prev_mic.txt inside the product's folder. The file tests
 * cover writing, rejecting content that is not a list, moving a file over from the legacy folder,
 * and the error text when saving fails.
 */
#include "winmic/data_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace nalvoro {
namespace {

using nalvoro::testing::names_in;
using nalvoro::testing::read_file;
using nalvoro::testing::ScopedDataRoot;
using nalvoro::testing::ScopedEnv;
using nalvoro::testing::TempFolder;
using nalvoro::testing::write_file;
using ::testing::ElementsAre;

// Using the platform separator keeps the expected paths right on both Windows and Linux.
constexpr char kSep = static_cast<char>(std::filesystem::path::preferred_separator);

std::string joined(const std::string& base, const std::string& name) {
    return base + kSep + name;
}

// --- the line rule ---

struct LinesCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

TEST(CollectLines, FollowsTheLineRule) {
    // Lines split at each line feed, one carriage return just before a line feed is dropped, and a
    // final line feed adds no empty line. So empty text gives no lines, but a lone line feed gives
    // one empty line. For "A\r\r\nB" only the second carriage return is removed, leaving "A\r" and
    // "B"; other carriage returns and spaces stay.
    const LinesCase cases[] = {
        {"lf", "A\nB\nC", {"A", "B", "C"}},
        {"crlf with final", "A\r\nB\r\nC\r\n", {"A", "B", "C"}},
        {"one line and lf", "A\n", {"A"}},
        {"empty line inside", "A\n\nB", {"A", "", "B"}},
        {"lone lf", "\n", {""}},
        {"empty", "", {}},
        {"only one cr removed", "A\r\r\nB", {"A\r", "B"}},
        {"cr elsewhere kept", "A\rB\n C ", {"A\rB", " C "}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collect_lines(c.text), c.lines) << c.name;
    }
}

// --- the folder ---

TEST(DataFolder, IsTheRoamingFolderJoinedWithTheProductName) {
    TempFolder temp;
    const std::string root = path_text(temp.path());
    ScopedDataRoot data_root(temp.path());
    // The folder is derived from the environment, so the call succeeds before anything exists on
    // disk.
    ASSERT_TRUE(data_folder());
    EXPECT_EQ(path_text(*data_folder()), joined(root, "Nalvoro"));
    EXPECT_EQ(path_text(*prev_mic_path()), joined(joined(root, "Nalvoro"), "prev_mic.txt"));
    // Computing the paths creates nothing.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "Nalvoro"));

    // A value that ends with a separator gets no second one.
    ScopedEnv with_separator("APPDATA", root + kSep);
    EXPECT_EQ(path_text(*data_folder()), joined(root, "Nalvoro"));
}

// --- "prev_mic.txt" ---

class SavedIds : public ::testing::Test {
  protected:
    TempFolder temp;
    ScopedDataRoot data_root{temp.path()};
    // The path where the code is expected to keep the list.
    std::filesystem::path file = temp.path() / "Nalvoro" / "prev_mic.txt";
    // The same file name under the legacy folder, from which a read may move the list.
    std::filesystem::path legacy = temp.path() / "Mirvel" / "prev_mic.txt";
};

TEST_F(SavedIds, SaveWritesTheIdsJoinedByLineFeedsAndCreatesTheFolder) {
    // Duplicate IDs are kept. The IDs are written joined by line feeds with no final one, and the
    // missing folder is created.
    ASSERT_TRUE(save_default_ids({"{0.0.1.00000000}.{a}", "{0.0.1.00000000}.{b}", "b"}));
    EXPECT_EQ(read_file(file), "{0.0.1.00000000}.{a}\n{0.0.1.00000000}.{b}\nb");
    EXPECT_THAT(*read_saved_default_ids(),
                ElementsAre("{0.0.1.00000000}.{a}", "{0.0.1.00000000}.{b}", "b"));
    // Saving again replaces the content.
    ASSERT_TRUE(save_default_ids({"x", "x", "x"}));
    EXPECT_EQ(read_file(file), "x\nx\nx");
}

TEST_F(SavedIds, ContentThatIsNoListReadsAsAbsent) {
    // An empty file, invalid UTF-8, a NUL byte, or one byte over kSavedIdsMaxBytes each read as
    // absent. Unlike an empty file, a file holding one line feed gives one empty line.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"not UTF-8", "id\xFF\xFE"},
        {"NUL byte", std::string("a\0b", 3)},
        {"larger than the cap", std::string(kSavedIdsMaxBytes + 1, 'a')},
    };
    for (const auto& [name, content] : cases) {
        write_file(file, content);
        EXPECT_FALSE(read_saved_default_ids()) << name;
    }
    std::filesystem::remove(file);
    EXPECT_FALSE(read_saved_default_ids()) << "missing";
    // A folder at the file's path also reads as absent rather than failing.
    std::filesystem::create_directories(file);
    EXPECT_FALSE(read_saved_default_ids()) << "a folder";
}

TEST_F(SavedIds, CrLfAndAFinalLineFeedReadAsTheSameList) {
    write_file(file, "A\r\nB\r\nC\r\n");
    EXPECT_THAT(*read_saved_default_ids(), ElementsAre("A", "B", "C"));
    write_file(file, "\n");
    EXPECT_THAT(*read_saved_default_ids(), ElementsAre(""));
}

TEST_F(SavedIds, LegacyFileMovesOverWhenNoNewFileExists) {
    // When only the legacy file exists, reading copies its content to the new path and removes the
    // old file, but keeps its folder.
    write_file(legacy, "old");
    EXPECT_THAT(*read_saved_default_ids(), ElementsAre("old"));
    EXPECT_EQ(read_file(file), "old");
    EXPECT_FALSE(std::filesystem::exists(legacy));
    EXPECT_TRUE(std::filesystem::exists(legacy.parent_path()));  // the folder stays
}

TEST_F(SavedIds, LegacyFileNeverReplacesASavedList) {
    // When both files exist, the new file wins and the legacy file is left untouched.
    write_file(file, "new");
    write_file(legacy, "old");
    EXPECT_THAT(*read_saved_default_ids(), ElementsAre("new"));
    EXPECT_EQ(read_file(legacy), "old");
}

TEST_F(SavedIds, AFailedMoveStillGivesThePath) {
    // The data folder's place is taken by a file: the folder cannot be made, nothing moves.
    write_file(temp.path() / "Nalvoro", "in the way");
    write_file(legacy, "old");
    // The path is still computed even though its folder cannot be created.
    ASSERT_TRUE(prev_mic_path());
    EXPECT_EQ(*prev_mic_path(), file);
    // The move fails, so the read finds nothing and the legacy file stays for a later attempt.
    EXPECT_FALSE(read_saved_default_ids());
    EXPECT_EQ(read_file(legacy), "old");
}

TEST_F(SavedIds, AFailedSaveSaysWhyAndLeavesNothingBehind) {
    // The name is taken by a folder: the list cannot be put there.
    std::filesystem::create_directories(file);
    // Saving onto a folder fails with an error that names the file.
    const auto in_the_way = save_default_ids({"a", "b", "c"});
    ASSERT_FALSE(in_the_way);
    EXPECT_THAT(in_the_way.error(), ::testing::HasSubstr("prev_mic.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(file));
    // Only the blocking folder is in the data folder, so a failed save leaves no other file
    // behind.
    EXPECT_THAT(names_in(file.parent_path()), ElementsAre("prev_mic.txt"));

    // The data folder's place is taken by a file: the folder cannot be made.
    std::filesystem::remove_all(file.parent_path());
    write_file(file.parent_path(), "in the way");
    const auto no_folder = save_default_ids({"a", "b", "c"});
    ASSERT_FALSE(no_folder);
    // When the data folder itself cannot be made, the error names it and the blocking file keeps
    // its content.
    EXPECT_THAT(no_folder.error(), ::testing::HasSubstr("Nalvoro"));
    EXPECT_EQ(read_file(file.parent_path()), "in the way");
}

}  // namespace
}  // namespace nalvoro
