#include "engine/sample_ring.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <thread>
#include <vector>

#include "support/ring_drain.h"

namespace nalvoro {
namespace {

TEST(SampleRing, PushStopsWhenFullAndTakeReturnsOldestFirstAcrossTheWrap) {
    auto [producer, consumer] = make_sample_ring(5);
    const std::vector<float> first = {1, 2, 3};
    EXPECT_EQ(producer.push(first), 3u);
    std::vector<float> two(2);
    EXPECT_EQ(consumer.take(two), 2u);
    EXPECT_EQ(two, (std::vector<float>{1, 2}));

    // Room for 4 more; the fifth sample of the block is refused, and the stored ones wrap.
    const std::vector<float> second = {4, 5, 6, 7, 8};
    EXPECT_EQ(producer.push(second), 4u);
    EXPECT_EQ(producer.free_space(), 0u);
    EXPECT_EQ(producer.push(second), 0u);
    EXPECT_EQ(consumer.queued(), 5u);
    EXPECT_EQ(drain(consumer), (std::vector<float>{3, 4, 5, 6, 7}));
    EXPECT_EQ(consumer.queued(), 0u);
}

TEST(SampleRing, PopTakeAndDiscardAreBoundedByWhatIsQueued) {
    auto [producer, consumer] = make_sample_ring(8);
    EXPECT_FALSE(consumer.pop().has_value());
    EXPECT_EQ(consumer.discard(3), 0u);

    const std::vector<float> block = {10, 11, 12, 13};
    ASSERT_EQ(producer.push(block), 4u);
    EXPECT_EQ(consumer.discard(1), 1u);
    EXPECT_EQ(consumer.pop(), 11.0f);
    std::vector<float> out(5, -1.0f);
    EXPECT_EQ(consumer.take(out), 2u);  // only two left; the rest of `out` is untouched
    EXPECT_EQ(out, (std::vector<float>{12, 13, -1, -1, -1}));
    ASSERT_EQ(producer.push(block), 4u);
    EXPECT_EQ(consumer.discard(100), 4u);
    EXPECT_EQ(consumer.queued(), 0u);
    EXPECT_EQ(producer.free_space(), 8u);
}

TEST(SampleRing, EitherEndKeepsTheRingAlive) {
    SampleConsumer consumer;
    {
        auto ends = make_sample_ring(4);
        const std::vector<float> block = {1, 2};
        ASSERT_EQ(ends.producer.push(block), 2u);
        consumer = std::move(ends.consumer);
    }  // the producer end is gone; the samples are still there for the consumer
    EXPECT_EQ(drain(consumer), (std::vector<float>{1, 2}));
}

TEST(SampleRing, EmptyEndsAndZeroCapacityMoveNothing) {
    const std::vector<float> block = {1, 2, 3};
    auto [producer, consumer] = make_sample_ring(0);
    EXPECT_EQ(producer.push(block), 0u);
    EXPECT_EQ(consumer.queued(), 0u);
    EXPECT_FALSE(consumer.pop().has_value());

    SampleProducer no_producer;
    SampleConsumer no_consumer;
    EXPECT_EQ(no_producer.push(block), 0u);
    EXPECT_EQ(no_consumer.discard(2), 0u);
    EXPECT_FALSE(no_consumer.pop().has_value());
}

// A producer and a consumer thread move a counting sequence through a small ring in random
// chunk sizes (seeded), wrapping thousands of times; the consumer also drops random runs. Every
// sample must arrive in order, none twice, none invented.
TEST(SampleRing, ProducerAndConsumerThreadsKeepTheSequenceIntact) {
    constexpr std::size_t kTotal = 1 << 20;  // below 2^24, so every count is exact as a float
    auto [producer, consumer] = make_sample_ring(997);

    std::thread producer_thread([&producer] {
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> chunk(1, 300);
        std::vector<float> block;
        std::size_t next = 0;
        while (next < kTotal) {
            block.clear();
            const std::size_t n = std::min(chunk(random), kTotal - next);
            for (std::size_t i = 0; i < n; ++i) {
                block.push_back(static_cast<float>(next + i));
            }
            const std::size_t pushed = producer.push(block);
            ASSERT_LE(pushed, n);
            next += pushed;
            if (pushed == 0) {
                std::this_thread::yield();
            }
        }
    });

    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> chunk(1, 400);
    std::uniform_int_distribution<int> action(0, 9);
    std::vector<float> out(400);
    std::size_t expected = 0;
    std::size_t mismatches = 0;
    while (expected < kTotal) {
        const int what = action(random);
        if (what == 0) {
            expected += consumer.discard(chunk(random) / 10);
        } else if (what == 1) {
            if (const auto sample = consumer.pop()) {
                mismatches += *sample != static_cast<float>(expected);
                ++expected;
            }
        } else {
            const std::size_t got = consumer.take(std::span(out).first(chunk(random)));
            for (std::size_t i = 0; i < got; ++i) {
                mismatches += out[i] != static_cast<float>(expected + i);
            }
            expected += got;
            if (got == 0) {
                std::this_thread::yield();
            }
        }
    }
    producer_thread.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(expected, kTotal);
    EXPECT_EQ(consumer.queued(), 0u);
}

}  // namespace
}  // namespace nalvoro
