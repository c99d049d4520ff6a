#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <utility>

namespace solvane
{
// What the audio thread hands to the editor without a lock. Every field is an atomic so that readers on
// the message thread never race the audio thread; relaxed order where only the value itself matters.

inline constexpr int voiceMeterCount = 24;

// The cell id and the peak level of each cell voice. The audio thread raises a peak (compare-and-swap
// maximum); the editor takes it (exchange with 0).
struct VoiceMeters
{
    std::array<std::atomic<std::uint32_t>, voiceMeterCount> ids {};
    std::array<std::atomic<float>, voiceMeterCount> peaks {};

    void raise (int voice, std::uint32_t cellId, float level) noexcept
    {
        const auto i = static_cast<std::size_t> (voice);
        ids[i].store (cellId, std::memory_order_relaxed);
        float stored = peaks[i].load (std::memory_order_relaxed);
        while (stored < level && ! peaks[i].compare_exchange_weak (stored, level, std::memory_order_relaxed))
        {
        }
    }

    float take (int voice) noexcept { return peaks[static_cast<std::size_t> (voice)].exchange (0.0f, std::memory_order_relaxed); }
    std::uint32_t id (int voice) const noexcept { return ids[static_cast<std::size_t> (voice)].load (std::memory_order_relaxed); }
};

inline constexpr std::uint32_t scopeRingSize = 4096;
inline constexpr std::size_t scopeFftSize = 2048;
inline constexpr std::size_t scopeBinCount = scopeFftSize / 2;
inline constexpr std::size_t scopeBarCount = 32;

// A ring of the processed output's mono sum, written while the page's scope is on. The write index is
// stored with release order after the samples it covers, so a reader that loads it with acquire order
// sees those samples.
struct ScopeBuffer
{
    std::array<std::atomic<float>, scopeRingSize> scopeRing {};
    std::atomic<std::uint64_t> scopeWriteIndex { 0 };
    std::atomic<std::uint32_t> scopeGeneration { 1 };
    std::atomic<double> scopeSampleRate { 44100.0 };
    std::atomic<bool> scopeOn { false };

    // The analysis' own state, touched only by the message thread's scope analysis. It lives here rather
    // than in an editor so that the smoothed spectrum carries over when the editor is closed and opened.
    std::array<double, scopeBinCount> scopeSmoothed {};
    alignas (32) std::array<std::complex<double>, scopeFftSize> scopeFftBuffer {};
    std::array<std::pair<std::uint64_t, std::uint64_t>, scopeBarCount> scopeBandEdges {};
    std::uint32_t scopeSeenGeneration = 0;
    std::uint32_t scopeBandGeneration = 0;

    void clearRing() noexcept
    {
        for (auto& s : scopeRing)
            s.store (0.0f, std::memory_order_relaxed);
        scopeWriteIndex.store (0, std::memory_order_release);
    }

    // The newest sample lies just before this index (modulo the ring size).
    std::uint64_t writeIndex() const noexcept { return scopeWriteIndex.load (std::memory_order_acquire); }
    float sample (std::uint64_t index) const noexcept { return scopeRing[index & (scopeRingSize - 1)].load (std::memory_order_relaxed); }
};

// The live dish's counters and incubation time, published after every tick. The four values are not one
// unit: a reader may see one tick's merges with the previous tick's spawns.
struct DishStats
{
    std::atomic<std::uint64_t> mergeCount { 0 };
    std::atomic<std::uint64_t> splitCount { 0 };
    std::atomic<std::uint64_t> spawnCount { 0 };
    std::atomic<double> incubationTime { 0.0 };

    struct Values
    {
        std::uint64_t mergeCount = 0, splitCount = 0, spawnCount = 0;
        double incubationTime = 0.0;
    };

    void store (const Values& v) noexcept
    {
        mergeCount.store (v.mergeCount, std::memory_order_relaxed);
        splitCount.store (v.splitCount, std::memory_order_relaxed);
        spawnCount.store (v.spawnCount, std::memory_order_relaxed);
        incubationTime.store (v.incubationTime, std::memory_order_relaxed);
    }

    Values load() const noexcept
    {
        return { mergeCount.load (std::memory_order_relaxed), splitCount.load (std::memory_order_relaxed),
                 spawnCount.load (std::memory_order_relaxed), incubationTime.load (std::memory_order_relaxed) };
    }
};

static_assert (std::atomic<double>::is_always_lock_free);
static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
} // namespace solvane
