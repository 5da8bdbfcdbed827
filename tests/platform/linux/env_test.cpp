// Environment values that only Linux can hold: bytes that are not UTF-8.
#include "platform/env.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace nalvoro {
namespace {

TEST(Env, UndecodableValueIsPresentButHasNoText) {
    const testing::ScopedEnv bad("NALVORO_TEST_BAD", "bad\xFF");
    EXPECT_TRUE(env_present("NALVORO_TEST_BAD"));
    EXPECT_FALSE(env_text("NALVORO_TEST_BAD"));
    EXPECT_EQ(env_path("NALVORO_TEST_BAD"), std::filesystem::path("bad\xFF"));
}

}  // namespace
}  // namespace nalvoro
