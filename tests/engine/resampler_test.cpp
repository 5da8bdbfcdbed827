#include "engine/resampler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

namespace nalvoro {
namespace {

struct BlockCountCase {
    const char* name;
    double ratio;
    std::size_t block;
    std::size_t first_count;  // samples appended for the first block
    std::size_t later_count;  // for each later block
    double position;          // after each later block
    double position_tolerance;
};

TEST(Resampler, BlockCountsAndPositionsFollowTheRatio) {
    const BlockCountCase cases[] = {
        {"48 kHz to 96 kHz", 0.5, 480, 959, 960, -0.5, 1e-12},
        {"44.1 kHz microphone", 44100.0 / 48000.0, 441, 479, 480, -44100.0 / 48000.0, 1e-9},
        {"96 kHz microphone", 2.0, 960, 480, 480, 0.0, 0.0},
        {"44.1 kHz cable", 48000.0 / 44100.0, 480, 441, 441, 0.0, 1e-8},
    };
    for (const BlockCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        Resampler resampler(c.ratio);
        std::vector<float> in(c.block, 0.25f), out;
        resample(resampler, in, out);
        EXPECT_EQ(out.size(), c.first_count);
        for (int block = 0; block < 200; ++block) {
            out.clear();
            resample(resampler, in, out);
            ASSERT_EQ(out.size(), c.later_count) << "block " << block + 1;
            ASSERT_NEAR(resampler.position, c.position, c.position_tolerance);
            ASSERT_GT(resampler.position, -1.0);
        }
        EXPECT_EQ(resampler.last_sample, 0.25f);
    }
}

TEST(Resampler, RatioOneCopiesBitForBitWithoutDelay) {
    Resampler resampler(1.0);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> in(333), out;
    for (float& x : in) {
        x = value(random);
    }
    resample(resampler, in, out);
    EXPECT_EQ(out, in);
    EXPECT_EQ(resampler.position, 0.0);
    EXPECT_EQ(resampler.last_sample, 0.0f);
}

TEST(Resampler, OutputLagsOneInputSampleFromAZeroStart) {
    Resampler resampler(0.5);
    const std::vector<float> ones(480, 1.0f);
    std::vector<float> out;
    resample(resampler, ones, out);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 1.0f);
}

// A ramp x[j] = j fed in random block sizes: output k must sit at input time k * ratio - 1
// (the one-sample lag) wherever that time is at or after the first sample, so the blocks join
// without a seam.
TEST(Resampler, RandomBlocksJoinWithoutSeams) {
    for (const double ratio : {44100.0 / 48000.0, 48000.0 / 44100.0, 0.5, 2.0, 16000.0 / 48000.0}) {
        SCOPED_TRACE(ratio);
        Resampler resampler(ratio);
        std::mt19937 random(5);
        std::uniform_int_distribution<std::size_t> size(0, 700);
        std::vector<float> out;
        std::size_t fed = 0;
        while (fed < 20000) {
            std::vector<float> block(size(random));
            for (float& x : block) {
                x = static_cast<float>(fed++);
            }
            resample(resampler, block, out);
        }
        EXPECT_NEAR(static_cast<double>(out.size()), fed / ratio, 2.0);
        std::size_t checked = 0;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const double time = static_cast<double>(k) * ratio - 1.0;
            if (time >= 0.0) {
                ASSERT_NEAR(out[k], time, 0.01) << "output " << k;
                ++checked;
            }
        }
        EXPECT_GT(checked, 1000u);
    }
}

TEST(Resampler, EmptyAndSingleSampleBlocks) {
    Resampler resampler(2.0);
    std::vector<float> out;
    resample(resampler, {}, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(resampler.position, 0.0);
    EXPECT_EQ(resampler.last_sample, 0.0f);
    for (int i = 0; i < 10; ++i) {
        const std::size_t before = out.size();
        const float one = 1.0f;
        resample(resampler, std::span(&one, 1), out);
        EXPECT_LE(out.size() - before, 1u);
    }
    EXPECT_EQ(out.size(), 5u);  // ratio 2: one output every second sample
}

TEST(Resampler, ARatioThatCannotAdvanceAppendsNothing) {
    for (const double ratio : {0.0, -1.0}) {
        Resampler resampler(ratio);
        const std::vector<float> in(480, 1.0f);
        std::vector<float> out;
        resample(resampler, in, out);
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
}  // namespace nalvoro
