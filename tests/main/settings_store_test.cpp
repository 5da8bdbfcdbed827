#include "main/settings_store.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/test_files.h"

namespace nalvoro {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

class SettingsFileTest : public ::testing::Test {
  protected:
    SettingsFile open() {
        return SettingsFile::open(path, [this](std::string_view line) { lines.emplace_back(line); });
    }

    TempFolder temp;
    std::filesystem::path path = temp.path() / "Nalvoro" / "data" / "settings.json";
    std::vector<std::string> lines;
};

TEST_F(SettingsFileTest, RoundTripWritesOnlyWhenTheContentChanged) {
    {
        auto store = open();  // no file yet: nothing stored, nothing said
        EXPECT_EQ(store.get("on"), std::nullopt);
        store.set("on", "false");
        store.set("mic", "Mikrofon \"Ön\" \\ 1");  // quotes, a backslash and UTF-8 survive
        store.set("imgui", "[Window][X]\nPos=1,2\n");
        EXPECT_TRUE(store.save_if_changed());
        EXPECT_FALSE(store.save_if_changed());
        store.set("on", "false");  // the same value again
        EXPECT_FALSE(store.save_if_changed());
        store.set("on", "true");
        EXPECT_TRUE(store.save_if_changed());
        EXPECT_EQ(store.writes(), 2);
    }
    auto again = open();
    EXPECT_EQ(again.get("on"), "true");
    EXPECT_EQ(again.get("mic"), "Mikrofon \"Ön\" \\ 1");
    EXPECT_EQ(again.get("imgui"), "[Window][X]\nPos=1,2\n");
    EXPECT_FALSE(again.save_if_changed());  // read back as written: nothing to write
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(parse_settings(read_file(path)).value().size(), 3u);
}

TEST_F(SettingsFileTest, BadFilesReadAsAbsentAndAreKeptAside) {
    struct Case {
        const char* name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"not JSON", "on=true\n"},
        {"empty", ""},
        {"truncated", "{\"on\": \"false\", \"mic\": \"US"},
        {"an array", "[\"on\", \"false\"]"},
        {"a string", "\"on\""},
        {"a number value", "{\"on\": \"false\", \"preset\": 2}"},
        {"a nested object", "{\"on\": {\"value\": \"false\"}}"},
        {"a null value", "{\"on\": null}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        std::filesystem::remove(path.string() + ".bad");
        write_file(path, c.content);
        auto store = open();
        EXPECT_EQ(store.get("on"), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(read_file(path.string() + ".bad"), c.content);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("settings.json.bad"), std::string::npos) << lines[0];
        // The next save writes a fresh file and leaves the kept one alone.
        store.set("on", "true");
        EXPECT_TRUE(store.save_if_changed());
        EXPECT_EQ(open().get("on"), "true");
        EXPECT_EQ(read_file(path.string() + ".bad"), c.content);
    }
}

// Whatever is in the store's place but cannot be the store is not read (a FIFO would wait for a
// writer, /dev/zero would never end) and is moved aside like a bad file.
TEST_F(SettingsFileTest, WhatCannotBeTheStoreIsMovedAsideUnread) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const auto aside = path.string() + ".bad";
    const std::vector<Case> cases = {
        {"a folder",
         [&] { write_file(path / "inside", "kept"); },
         "is not a regular file"},
        {"a file of more than 1 MiB",
         [&] { write_file(path, "{\"on\": \"" + std::string(1 << 20, 'x') + "\"}"); },
         "is larger than 1048576 bytes"},
#ifndef _WIN32
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "is not a regular file"},
        {"a link to /dev/zero",
         [&] { std::filesystem::create_symlink("/dev/zero", path); },
         "is not a regular file"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        std::filesystem::remove_all(aside);
        std::filesystem::create_directories(path.parent_path());
        c.make();
        auto store = open();
        EXPECT_EQ(store.get("on"), std::nullopt);
        std::error_code error;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path, error)));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside, error)));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("moved to settings.json.bad,"), std::string::npos) << lines[0];
        store.set("on", "true");
        EXPECT_TRUE(store.save_if_changed());
        EXPECT_EQ(open().get("on"), "true");
        std::filesystem::remove(path);
    }
    EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "settings.json.bad.2"));
}

#ifndef _WIN32
// A store that is there but cannot be read may hold the user's settings: the program runs with the
// defaults and never writes them over it.
TEST_F(SettingsFileTest, AStoreThatCannotBeReadIsNeverWrittenOver) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(path.filename(), path);  // a loop: no one can open it
    auto store = open();
    EXPECT_EQ(store.get("on"), std::nullopt);
    store.set("on", "false");
    EXPECT_FALSE(store.save_if_changed());
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(std::filesystem::read_symlink(path), path.filename());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot be read"), std::string::npos) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".bad"));
}
#endif

TEST_F(SettingsFileTest, LaterBadFilesAreKeptBesideEarlierOnes) {
    const std::vector<std::string> contents = {"first", "{\"second\": 2}", "[\"third\"]"};
    const std::vector<std::string> kept = {"settings.json.bad", "settings.json.bad.2",
                                           "settings.json.bad.3"};
    for (const auto& content : contents) {
        write_file(path, content);
        open();
    }
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(read_file(path.parent_path() / kept[i]), contents[i]) << kept[i];
        EXPECT_NE(lines[i].find("moved to " + kept[i] + ","), std::string::npos) << lines[i];
    }

    // With every kept name taken the bad file stays where it is and is never overwritten.
    for (int n = 4; n <= 100; ++n) {
        write_file(path.parent_path() / ("settings.json.bad." + std::to_string(n)), "old");
    }
    write_file(path, "the newest bad file");
    auto store = open();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[3].find("could not be moved aside"), std::string::npos) << lines[3];
    store.set("on", "true");
    EXPECT_FALSE(store.save_if_changed());
    EXPECT_EQ(read_file(path), "the newest bad file");
    EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "settings.json.bad.101"));
}

TEST_F(SettingsFileTest, AnUnwritableStoreIsReportedOnce) {
    // A file where the folder should be: no user, not even root, can create the store there.
    write_file(temp.path() / "Nalvoro", "in the way");
    auto store = open();
    store.set("on", "true");
    EXPECT_FALSE(store.save_if_changed());
    store.set("on", "false");
    EXPECT_FALSE(store.save_if_changed());
    EXPECT_FALSE(store.save_if_changed());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot write"), std::string::npos) << lines[0];

    // Once it works again the change is written; a later failure is news again.
    std::filesystem::remove(temp.path() / "Nalvoro");
    EXPECT_TRUE(store.save_if_changed());
    EXPECT_EQ(open().get("on"), "false");
    std::filesystem::remove_all(temp.path() / "Nalvoro");
    write_file(temp.path() / "Nalvoro", "in the way");
    store.set("on", "true");
    EXPECT_FALSE(store.save_if_changed());
    EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace nalvoro
