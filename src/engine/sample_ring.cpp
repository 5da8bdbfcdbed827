#include "engine/sample_ring.h"

#include <algorithm>
#include <cstring>

namespace nalvoro {

// Memory orders. The producer owns write_position_, the consumer read_position_; each reads its
// own position relaxed. A release store of a position publishes the slot accesses made before
// it, and the other end's acquire load of that position makes them visible:
// - producer: writes slots, then stores write_position_ (release); the consumer's acquire load
//   of write_position_ therefore sees the samples it is about to read;
// - consumer: reads (or skips) slots, then stores read_position_ (release); the producer's
//   acquire load of read_position_ therefore knows those reads are done before it overwrites
//   the slots.

SampleRing::SampleRing(std::size_t capacity)
    : capacity_(capacity), slots_(std::make_unique<float[]>(capacity)) {}

SampleRingEnds make_sample_ring(std::size_t capacity) {
    auto ring = std::make_shared<SampleRing>(capacity);
    return {SampleProducer(ring), SampleConsumer(ring)};
}

std::size_t SampleProducer::free_space() const {
    if (!ring_) {
        return 0;
    }
    const std::size_t write = ring_->write_position_.load(std::memory_order_relaxed);  // own
    const std::size_t read = ring_->read_position_.load(std::memory_order_acquire);
    return ring_->capacity_ - (write - read);
}

std::size_t SampleProducer::push(std::span<const float> block) {
    if (!ring_) {
        return 0;
    }
    SampleRing& ring = *ring_;
    const std::size_t write = ring.write_position_.load(std::memory_order_relaxed);  // own
    const std::size_t read = ring.read_position_.load(std::memory_order_acquire);
    const std::size_t n = std::min(block.size(), ring.capacity_ - (write - read));
    if (n == 0) {
        return 0;
    }
    const std::size_t start = write % ring.capacity_;
    const std::size_t first = std::min(n, ring.capacity_ - start);
    std::memcpy(&ring.slots_[start], block.data(), first * sizeof(float));
    std::memcpy(&ring.slots_[0], block.data() + first, (n - first) * sizeof(float));
    ring.write_position_.store(write + n, std::memory_order_release);
    return n;
}

std::size_t SampleConsumer::queued() const {
    if (!ring_) {
        return 0;
    }
    const std::size_t write = ring_->write_position_.load(std::memory_order_acquire);
    const std::size_t read = ring_->read_position_.load(std::memory_order_relaxed);  // own
    return write - read;
}

std::optional<float> SampleConsumer::pop() {
    float sample;
    if (take(std::span<float>(&sample, 1)) == 0) {
        return std::nullopt;
    }
    return sample;
}

std::size_t SampleConsumer::take(std::span<float> out) {
    if (!ring_) {
        return 0;
    }
    SampleRing& ring = *ring_;
    const std::size_t read = ring.read_position_.load(std::memory_order_relaxed);  // own
    const std::size_t write = ring.write_position_.load(std::memory_order_acquire);
    const std::size_t n = std::min(out.size(), write - read);
    if (n == 0) {
        return 0;
    }
    const std::size_t start = read % ring.capacity_;
    const std::size_t first = std::min(n, ring.capacity_ - start);
    std::memcpy(out.data(), &ring.slots_[start], first * sizeof(float));
    std::memcpy(out.data() + first, &ring.slots_[0], (n - first) * sizeof(float));
    ring.read_position_.store(read + n, std::memory_order_release);
    return n;
}

std::size_t SampleConsumer::discard(std::size_t n) {
    if (!ring_) {
        return 0;
    }
    SampleRing& ring = *ring_;
    const std::size_t read = ring.read_position_.load(std::memory_order_relaxed);  // own
    // Acquire pairs with the producer's release as in take(): nothing is read here, but it keeps
    // one rule for every consumer operation.
    const std::size_t write = ring.write_position_.load(std::memory_order_acquire);
    const std::size_t dropped = std::min(n, write - read);
    ring.read_position_.store(read + dropped, std::memory_order_release);
    return dropped;
}

}  // namespace nalvoro
