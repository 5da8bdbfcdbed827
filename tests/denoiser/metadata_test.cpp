#include "denoiser/metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace nalvoro {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Parsed {
    std::string text;
    std::vector<float> values;
};

TEST(ParseFloatList, AcceptedTexts) {
    const Parsed cases[] = {
        {"90228", {90228.0f}},
        {"90228, 7", {90228.0f, 7.0f}},
        {"+2", {2.0f}},  // from_chars alone would refuse the "+"
        {"-4.25e1", {-42.5f}},
        {"1E+3,1e-3", {1000.0f, 0.001f}},
        {".5,5.,+.25", {0.5f, 5.0f, 0.25f}},
        {"0.1", {0.1f}},
        {"16777217,16777219", {16777216.0f, 16777220.0f}},  // nearest, ties to even
        {"3.4028235e38", {std::numeric_limits<float>::max()}},
        {"1.4e-45", {std::numeric_limits<float>::denorm_min()}},
        // Beyond the float range the nearest float is infinity or zero.
        {"1e39,-1e39,1e-50,-1e-50,1e999999999999", {kInf, -kInf, 0.0f, -0.0f, kInf}},
        {"0e999999999999", {0.0f}},
        {"inf,-Infinity,INF,+iNfInItY", {kInf, -kInf, kInf, kInf}},
        // ASCII blanks and controls, then NBSP, ideographic space, em space, line separator.
        {" 1 ,\t2\n,\v\f3\r", {1.0f, 2.0f, 3.0f}},
        {"\u00a07\u3000,\u2003-1\u2028", {7.0f, -1.0f}},
        {"\u0085\u1680\u205f4\u202f\u2029", {4.0f}},
    };
    for (const Parsed& c : cases) {
        auto parsed = parse_float_list(c.text, "k");
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        ASSERT_EQ(parsed->size(), c.values.size()) << c.text;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ((*parsed)[i], c.values[i]) << c.text << " [" << i << "]";
            EXPECT_EQ(std::signbit((*parsed)[i]), std::signbit(c.values[i])) << c.text;
        }
    }
}

TEST(ParseFloatList, NanInAnyCaseAndSign) {
    auto parsed = parse_float_list("nan, NaN ,-NAN,+nan", "k");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->size(), 4u);
    for (float v : *parsed) {
        EXPECT_TRUE(std::isnan(v));
    }
}

struct Refused {
    std::string text;
    std::string message;
};

TEST(ParseFloatList, TheFirstBadPieceFailsTheListAsWritten) {
    const Refused cases[] = {
        {"", "model metadata key: "},
        {"1,,2", "model metadata key: "},
        {"1,2,", "model metadata key: "},
        {"   ", "model metadata key:    "},
        {"1, x ,y", "model metadata key:  x "},  // untrimmed, and "y" is never looked at
        {"0x10", "model metadata key: 0x10"},
        {"1e", "model metadata key: 1e"},
        {"e5", "model metadata key: e5"},
        {".", "model metadata key: ."},
        {"+-1", "model metadata key: +-1"},
        {"--1", "model metadata key: --1"},
        {"1 2", "model metadata key: 1 2"},
        {"1.2.3", "model metadata key: 1.2.3"},
        {"1e+", "model metadata key: 1e+"},
        {"in", "model metadata key: in"},
        {"infinit", "model metadata key: infinit"},
        {"nan(1)", "model metadata key: nan(1)"},
        {"1f", "model metadata key: 1f"},
        // Not white space: zero-width space; not a decimal digit: Arabic-Indic one; not UTF-8.
        {"\u200b1", "model metadata key: \u200b1"},
        {"\u0661", "model metadata key: \u0661"},
        {"\xff"
         "1",
         "model metadata key: \xff"
         "1"},
        {"1\xc2", "model metadata key: 1\xc2"},
    };
    for (const Refused& c : cases) {
        auto parsed = parse_float_list(c.text, "key");
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error(), c.message) << c.text;
    }
}

TEST(StateSizeFromValue, TruncatesAndClamps) {
    struct Case {
        float value;
        std::uint64_t size;
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {90228.0f, 90228},
        {90228.9f, 90228},
        {0.99f, 0},
        {-0.5f, 0},
        {-3.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-kInf, 0},
        {1e19f, 9999999980506447872u},  // the float nearest 1e19, exactly
        {18446744073709551616.0f, kMax},
        {kInf, kMax},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(state_size_from_value(c.value), c.size) << c.value;
    }
}

}  // namespace
}  // namespace nalvoro
