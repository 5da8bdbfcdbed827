// The data folder on Linux: the fall-back from APPDATA to the XDG folders, and values as bytes.
#include "winmic/data_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace nalvoro {
namespace {

using nalvoro::testing::ScopedDataRoot;
using nalvoro::testing::ScopedEnv;
using nalvoro::testing::TempFolder;

// Without APPDATA, the folder is XDG_DATA_HOME joined with the product folder. A relative
// XDG_DATA_HOME is ignored in favour of HOME's .local/share. With HOME also unset, the folder, the
// path, the read and the save all give nothing.
TEST(DataFolder, FallsBackToXdgDataHomeThenHome) {
    TempFolder temp;
    ScopedDataRoot data_root(temp.path());
    ScopedEnv no_appdata("APPDATA", std::nullopt);
    EXPECT_EQ(*data_folder(), temp.path() / "xdg" / "Nalvoro");

    ScopedEnv relative_xdg("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(*data_folder(), temp.path() / "home" / ".local" / "share" / "Nalvoro");

    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_FALSE(data_folder());
    EXPECT_FALSE(prev_mic_path());
    EXPECT_FALSE(read_saved_default_ids());
    EXPECT_FALSE(save_default_ids({"a", "b", "c"}));
}

// An APPDATA value holding a byte that is not UTF-8 makes the folder absent instead of falling
// back.
TEST(DataFolder, AbsentWhenAppdataIsNotUtf8) {
    TempFolder temp;
    ScopedDataRoot data_root(temp.path());
    ScopedEnv bad("APPDATA", path_text(temp.path()) + "/\xFF");
    EXPECT_FALSE(data_folder());
}

}  // namespace
}  // namespace nalvoro
