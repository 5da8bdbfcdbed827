#include <gtest/gtest.h>

#include <string_view>

#include "embedded/test_embedded_assets.h"

namespace nalvoro {
namespace {

// The fixture's bytes, spelled out: zero bytes, a CR LF, a high byte and an odd length, so that
// padding, truncation at a NUL or a text-mode translation would all show.
constexpr std::string_view kSample("Nalvoro\0embedded\r\n\xff\x00\x01 odd length", 32);

TEST(EmbeddedAsset, HoldsTheFileByteForByte) {
    const EmbeddedAsset asset = embedded::sample();
    EXPECT_EQ(asset.name, "sample");
    ASSERT_EQ(asset.size, kSample.size());
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(asset.data), asset.size), kSample);
}

TEST(EmbeddedAsset, TwoAssetsOfOneTargetAreSeparateCopies) {
    const EmbeddedAsset a = embedded::sample();
    const EmbeddedAsset b = embedded::sample_again();
    EXPECT_EQ(b.name, "sample_again");
    EXPECT_EQ(b.size, a.size);
    EXPECT_NE(a.data, b.data);
    EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin()));
}

}  // namespace
}  // namespace nalvoro
