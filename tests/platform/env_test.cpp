#include "platform/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "platform/utf.h"
#endif

namespace nalvoro {
namespace {

void set_env(const char* name, const char* value) {
#ifdef _WIN32
    const auto wide_name = utf8_to_utf16(name);
    const auto wide_value = utf8_to_utf16(value);
    SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wide_name->c_str()),
                            reinterpret_cast<const wchar_t*>(wide_value->c_str()));
#else
    setenv(name, value, 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
    const auto wide_name = utf8_to_utf16(name);
    SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wide_name->c_str()), nullptr);
#else
    unsetenv(name);
#endif
}

TEST(Env, UnsetVariableIsAbsentEverywhere) {
    unset_env("NALVORO_TEST_UNSET");
    EXPECT_FALSE(env_text("NALVORO_TEST_UNSET"));
    EXPECT_FALSE(env_present("NALVORO_TEST_UNSET"));
    EXPECT_FALSE(env_path("NALVORO_TEST_UNSET"));
}

TEST(Env, ReadsUtf8Values) {
    set_env("NALVORO_TEST_VALUE", "C:\\Users\\\xC3\xBC\\AppData");
    EXPECT_EQ(env_text("NALVORO_TEST_VALUE"), "C:\\Users\\\xC3\xBC\\AppData");
    EXPECT_TRUE(env_present("NALVORO_TEST_VALUE"));
    ASSERT_TRUE(env_path("NALVORO_TEST_VALUE"));
}

TEST(Env, EmptyValueIsPresentAndEmpty) {
    set_env("NALVORO_TEST_EMPTY", "");
    EXPECT_TRUE(env_present("NALVORO_TEST_EMPTY"));
    EXPECT_EQ(env_text("NALVORO_TEST_EMPTY"), "");
    EXPECT_EQ(env_path("NALVORO_TEST_EMPTY"), std::filesystem::path());
}

#ifndef _WIN32
// Bytes that are not UTF-8 can only be set this way on Linux.
TEST(Env, UndecodableValueIsPresentButHasNoText) {
    set_env("NALVORO_TEST_BAD", "bad\xFF");
    EXPECT_TRUE(env_present("NALVORO_TEST_BAD"));
    EXPECT_FALSE(env_text("NALVORO_TEST_BAD"));
    EXPECT_EQ(env_path("NALVORO_TEST_BAD"), std::filesystem::path("bad\xFF"));
}
#endif

}  // namespace
}  // namespace nalvoro
