// SampleRing: a lock-free single-producer single-consumer ring of 32-bit float samples.
//
// make_sample_ring() splits one ring into a producer end and a consumer end; each end may live
// on its own thread (one thread per end at a time), and the ring is freed when both ends are
// gone. No operation allocates, locks or blocks: a full ring takes fewer samples, an empty ring
// gives fewer. Ends are move-only; a moved-from (or default-constructed) end acts as a ring of
// capacity 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace nalvoro {

// The storage both ends share. Positions count samples since creation and never wrap in
// practice (64 bits); a slot is position % capacity.
class SampleRing {
  public:
    explicit SampleRing(std::size_t capacity);
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    std::size_t capacity() const { return capacity_; }

  private:
    friend class SampleProducer;
    friend class SampleConsumer;

    // Producer and consumer positions on their own cache lines, so the two threads do not
    // bounce one line between them on every operation.
    static constexpr std::size_t kLine = 64;
    alignas(kLine) std::atomic<std::size_t> write_position_{0};  // written by the producer only
    alignas(kLine) std::atomic<std::size_t> read_position_{0};   // written by the consumer only
    alignas(kLine) const std::size_t capacity_;
    const std::unique_ptr<float[]> slots_;
};

class SampleProducer {
  public:
    SampleProducer() = default;
    explicit SampleProducer(std::shared_ptr<SampleRing> ring) : ring_(std::move(ring)) {}

    // Appends the samples of `block` from the first on, as many as there is room for now.
    // Returns how many were pushed.
    std::size_t push(std::span<const float> block);
    // Room for this many samples now (the consumer may free more at any moment).
    std::size_t free_space() const;
    std::size_t capacity() const { return ring_ ? ring_->capacity() : 0; }

  private:
    std::shared_ptr<SampleRing> ring_;
};

class SampleConsumer {
  public:
    SampleConsumer() = default;
    explicit SampleConsumer(std::shared_ptr<SampleRing> ring) : ring_(std::move(ring)) {}

    // Samples queued now (the producer may add more at any moment).
    std::size_t queued() const;
    // Takes the oldest sample, if one is queued.
    std::optional<float> pop();
    // Moves the oldest min(out.size(), queued) samples into the front of `out`; returns how
    // many.
    std::size_t take(std::span<float> out);
    // Drops the oldest min(n, queued) samples; returns how many.
    std::size_t discard(std::size_t n);
    std::size_t capacity() const { return ring_ ? ring_->capacity() : 0; }

  private:
    std::shared_ptr<SampleRing> ring_;
};

struct SampleRingEnds {
    SampleProducer producer;
    SampleConsumer consumer;
};

// An empty ring with room for `capacity` samples. Allocates; call outside real-time code.
SampleRingEnds make_sample_ring(std::size_t capacity);

}  // namespace nalvoro
