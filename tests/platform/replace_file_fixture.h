// A data folder in a fresh temporary folder, and the name of the file that the atomic-replace
// tests write there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace nalvoro {

class ReplaceFile : public ::testing::Test {
  protected:
    testing::TempFolder temp;
    std::filesystem::path folder = temp.path() / "data";
    std::filesystem::path file = folder / "list.txt";

    void SetUp() override { std::filesystem::create_directories(folder); }
};

}  // namespace nalvoro
