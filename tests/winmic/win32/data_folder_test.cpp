// The data folder on Windows: APPDATA alone names it, and its value is UTF-16.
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
using nalvoro::testing::set_env_native;
using nalvoro::testing::TempFolder;

TEST(DataFolder, AbsentWithoutAppdata) {
    TempFolder temp;
    ScopedDataRoot data_root(temp.path());
    ScopedEnv no_appdata("APPDATA", std::nullopt);
    EXPECT_FALSE(data_folder());
    EXPECT_FALSE(prev_mic_path());
    EXPECT_FALSE(read_saved_default_ids());
    EXPECT_FALSE(save_default_ids({"a", "b", "c"}));
}

TEST(DataFolder, ABareDriveGetsASeparator) {
    TempFolder temp;
    ScopedDataRoot data_root(temp.path());
    ScopedEnv drive("APPDATA", "Q:");
    EXPECT_EQ(path_text(*data_folder()), "Q:\\Nalvoro");
}

TEST(DataFolder, AbsentWhenAppdataHoldsAnUnpairedSurrogate) {
    TempFolder temp;
    ScopedDataRoot data_root(temp.path());
    const std::wstring bad = temp.path().wstring() + L"\xD800";
    set_env_native("APPDATA", std::filesystem::path(bad));
    EXPECT_FALSE(data_folder());
}

}  // namespace
}  // namespace nalvoro
