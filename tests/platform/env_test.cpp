#include "platform/env.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace nalvoro {
namespace {

using testing::ScopedEnv;

TEST(Env, UnsetVariableIsAbsentEverywhere) {
    const ScopedEnv unset("NALVORO_TEST_UNSET", std::nullopt);
    EXPECT_FALSE(env_text("NALVORO_TEST_UNSET"));
    EXPECT_FALSE(env_present("NALVORO_TEST_UNSET"));
    EXPECT_FALSE(env_path("NALVORO_TEST_UNSET"));
}

TEST(Env, ReadsUtf8Values) {
    const ScopedEnv value("NALVORO_TEST_VALUE", "C:\\Users\\\xC3\xBC\\AppData");
    EXPECT_EQ(env_text("NALVORO_TEST_VALUE"), "C:\\Users\\\xC3\xBC\\AppData");
    EXPECT_TRUE(env_present("NALVORO_TEST_VALUE"));
    ASSERT_TRUE(env_path("NALVORO_TEST_VALUE"));
}

TEST(Env, EmptyValueIsPresentAndEmpty) {
    const ScopedEnv empty("NALVORO_TEST_EMPTY", "");
    EXPECT_TRUE(env_present("NALVORO_TEST_EMPTY"));
    EXPECT_EQ(env_text("NALVORO_TEST_EMPTY"), "");
    EXPECT_EQ(env_path("NALVORO_TEST_EMPTY"), std::filesystem::path());
}

}  // namespace
}  // namespace nalvoro
