// One full worker hop as the live pipeline runs it: take 480 samples from the input ring,
// condition, denoise with the embedded model, apply the Studio effect, clamp, store the levels,
// resample to 44.1 kHz and push into the output ring (HopProcessor::process, the worker's own
// step). Reports per-hop median and p99 and the allocations per hop in steady state, next to
// denoise_hop alone, whose allocations are the inference runtime's per-run objects.
//
// Goal: median under 100 us and p99 under 300 us on one core (run it pinned, for example with
// `taskset -c 2 build/bin/engine_bench`), and no allocation in a hop beyond denoise_hop's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <vector>

#include "denoiser/denoiser.h"
#include "engine/effects.h"
#include "engine/sample_ring.h"
#include "engine/shared_state.h"
#include "engine/worker.h"

// Counting global allocation functions: every operator new of this program (and of the inference
// runtime's library, which binds to these) bumps the counter. The one mutable global of this
// benchmark.
namespace {
std::atomic<std::uint64_t> allocation_count{0};

void* counted_allocation(std::size_t size, std::size_t alignment) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size == 0 ? 1 : size)
                  : std::aligned_alloc(alignment, (std::max<std::size_t>(size, 1) + alignment - 1) /
                                                      alignment * alignment);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
}  // namespace

void* operator new(std::size_t size) {
    return counted_allocation(size, 0);
}
void* operator new[](std::size_t size) {
    return counted_allocation(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace nalvoro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUpHops = 100;
constexpr int kMeasuredHops = 20000;  // 200 s of audio

// A voice-like test input: a 200 Hz tone with harmonics under a bed of white noise, 100 hops long
// and played in a loop.
std::vector<float> test_signal() {
    std::vector<float> samples(100 * kHopSize);
    std::mt19937 random(42);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double voice = 0.0;
        for (int harmonic = 1; harmonic <= 5; ++harmonic) {
            voice += 0.1 / harmonic * std::sin(2.0 * std::numbers::pi * 200.0 * harmonic * t);
        }
        samples[i] = static_cast<float>(voice) + noise(random);
    }
    return samples;
}

// Median and 99th percentile of the per-hop times, and allocations per hop, as counters.
void report(benchmark::State& state, std::vector<double>& micros, std::uint64_t allocations) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
    state.counters["allocs_per_hop"] =
        static_cast<double>(allocations) / static_cast<double>(micros.size());
}

void BM_WorkerHop(benchmark::State& state) {
    auto engine = std::make_shared<EngineShared>();
    engine->preset_index = static_cast<std::uint64_t>(VoicePreset::Studio);
    auto denoiser = create_denoiser();
    if (!denoiser) {
        state.SkipWithError(denoiser.error().c_str());
        return;
    }
    HopProcessor processor(std::move(*denoiser), *engine, 44100);
    auto [capture_side, input_ring] = make_sample_ring(48000);
    auto [output_ring, render_side] = make_sample_ring(44100);
    const std::vector<float> signal = test_signal();
    std::size_t next = 0;
    auto feed_one_hop = [&] {
        capture_side.push(std::span(signal).subspan(next, kHopSize));
        next = (next + kHopSize) % signal.size();
    };
    for (int hop = 0; hop < kWarmUpHops; ++hop) {
        feed_one_hop();
        processor.process(input_ring, output_ring);
        render_side.discard(render_side.queued());
    }

    std::vector<double> micros;
    micros.reserve(kMeasuredHops);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        feed_one_hop();  // the capture callback's part, outside the measurement
        const std::uint64_t allocations_before = allocation_count.load(std::memory_order_relaxed);
        const auto start = Clock::now();
        processor.process(input_ring, output_ring);
        const auto end = Clock::now();
        allocations += allocation_count.load(std::memory_order_relaxed) - allocations_before;
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
        render_side.discard(render_side.queued());  // the render callback's part
    }
    report(state, micros, allocations);
}
BENCHMARK(BM_WorkerHop)->UseManualTime()->Iterations(kMeasuredHops)->Unit(benchmark::kMicrosecond);

void BM_DenoiseHopAlone(benchmark::State& state) {
    auto denoiser = create_denoiser();
    if (!denoiser) {
        state.SkipWithError(denoiser.error().c_str());
        return;
    }
    const std::vector<float> signal = test_signal();
    std::array<float, kHopSize> out{};
    std::size_t next = 0;
    auto one_hop = [&] {
        const std::span<const float, kHopSize> hop(signal.data() + next, kHopSize);
        next = (next + kHopSize) % signal.size();
        return denoise_hop(*denoiser, hop, out);
    };
    for (int hop = 0; hop < kWarmUpHops; ++hop) {
        benchmark::DoNotOptimize(one_hop());
    }
    std::vector<double> micros;
    micros.reserve(kMeasuredHops);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t allocations_before = allocation_count.load(std::memory_order_relaxed);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(one_hop());
        const auto end = Clock::now();
        allocations += allocation_count.load(std::memory_order_relaxed) - allocations_before;
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    report(state, micros, allocations);
}
BENCHMARK(BM_DenoiseHopAlone)
    ->UseManualTime()
    ->Iterations(kMeasuredHops)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nalvoro

BENCHMARK_MAIN();
