// A process that dies between writing the new settings and renaming them over the old ones
// (Linux: a forked child that ends itself at that moment).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "main/settings_store.h"
#include "platform/atomic_file.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace nalvoro {
namespace {

TEST(SettingsCrash, ACrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
    testing::TempFolder temp;
    const auto path = temp.path() / "settings.json";
    const std::string old_content = settings_text({{"on", "true"}, {"lang", "tr"}});
    std::ofstream(path, std::ios::binary) << old_content;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new content is on the disk in full; the process dies before the rename.
        (void)replace_file_atomically(path, settings_text({{"on", "false"}}), [] { ::_exit(7); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(testing::read_file(path), old_content);
    std::vector<std::string> lines;
    auto store = SettingsFile::open(path, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(store.get("on"), "true");
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace nalvoro
