// Speed of the effects chain and of its convolution reverb alone.
//
// Each benchmark renders 128-frame chunks, as a host with 128-sample buffers would, after two seconds
// of warm-up. Counters: rt_factor (audio seconds rendered per second of work), core_pct (share of one
// core at real time), worst_us and median_us (one chunk), worst_budget_pct (the worst chunk as a share
// of the chunk's real-time budget, 128 / rate seconds).

#include "engine/fx/FxChain.h"
#include "engine/fx/PartitionedConvolver.h"
#include "engine/fx/ReverbImpulse.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace
{
using namespace solvane;

constexpr std::size_t chunk = 128;

// The processor renders with denormals flushed; so do the benchmarks.
struct NoDenormals
{
#if defined(__SSE__) || defined(_M_X64)
    unsigned int saved = _mm_getcsr();
    NoDenormals()
    {
        _mm_setcsr (saved | 0x8040u);
    }
    ~NoDenormals()
    {
        _mm_setcsr (saved);
    }
#endif
};

// One second of a busy stereo test signal: three saw-like tones and a little noise, about -12 dBFS.
struct TestSignal
{
    std::vector<double> left, right;

    explicit TestSignal (double rate)
    {
        const auto n = static_cast<std::size_t> (rate);
        left.resize (n);
        right.resize (n);
        std::uint64_t s = 88172645463325252ULL;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            double l = 0.0, r = 0.0;
            for (double hz : {110.0, 164.81, 220.0})
            {
                for (int k = 1; k <= 8; ++k)
                {
                    l += 0.05 * std::sin (2.0 * std::numbers::pi * hz * k * t) / k;
                    r += 0.05 * std::sin (2.0 * std::numbers::pi * hz * 1.003 * k * t + 0.3) / k;
                }
            }
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            const double noise = static_cast<double> (s >> 11) * 0x1.0p-53 - 0.5;
            left[i] = l + 0.01 * noise;
            right[i] = r - 0.01 * noise;
        }
    }
};

struct ChunkTimer
{
    std::vector<double> seconds;
    double audioSeconds = 0.0;
    double workSeconds = 0.0;

    template <typename Fn>
    void time (Fn&& fn, double chunkAudioSeconds)
    {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double> (t1 - t0).count();
        seconds.push_back (s);
        workSeconds += s;
        audioSeconds += chunkAudioSeconds;
    }

    void report (benchmark::State& state, double rate)
    {
        if (seconds.empty())
            return;
        std::sort (seconds.begin(), seconds.end());
        const double worst = seconds.back();
        const double median = seconds[seconds.size() / 2];
        state.counters["rt_factor"] = audioSeconds / workSeconds;
        state.counters["core_pct"] = 100.0 * workSeconds / audioSeconds;
        state.counters["worst_us"] = worst * 1e6;
        state.counters["median_us"] = median * 1e6;
        state.counters["worst_budget_pct"] = 100.0 * worst / (static_cast<double> (chunk) / rate);
    }
};

void wholeChain (benchmark::State& state)
{
    const NoDenormals noDenormals;
    const double rate = static_cast<double> (state.range (0));
    FxControlValues controls;
    controls.fill (static_cast<double> (state.range (1)));

    FxChain chain;
    chain.setControls (controls);
    chain.prepare (rate);
    const TestSignal input (rate);
    const std::size_t n = input.left.size() / chunk * chunk;
    std::vector<double> l (chunk), r (chunk);

    auto render = [&] (std::size_t at)
    {
        std::copy_n (input.left.begin() + static_cast<std::ptrdiff_t> (at), chunk, l.begin());
        std::copy_n (input.right.begin() + static_cast<std::ptrdiff_t> (at), chunk, r.begin());
        chain.setControls (controls);
        chain.process (l.data(), r.data(), chunk);
        benchmark::DoNotOptimize (l.data());
    };
    for (int warm = 0; warm < 2; ++warm)
        for (std::size_t at = 0; at < n; at += chunk)
            render (at);

    ChunkTimer timer;
    for (auto _ : state)
        for (std::size_t at = 0; at < n; at += chunk)
            timer.time ([&] { render (at); }, static_cast<double> (chunk) / rate);
    timer.report (state, rate);
}

void convolverAlone (benchmark::State& state)
{
    const NoDenormals noDenormals;
    const double rate = static_cast<double> (state.range (0));
    const ReverbImpulse impulse = makeReverbImpulse (8.0, 0.02, rate);
    const double scale = reverbImpulseScale (impulse);
    PartitionedConvolver left, right;
    left.setImpulse (impulse.left, scale);
    right.setImpulse (impulse.right, scale);
    const TestSignal input (rate);
    const std::size_t n = input.left.size() / chunk * chunk;
    std::vector<double> outL (chunk), outR (chunk);

    auto render = [&] (std::size_t at)
    {
        std::fill (outL.begin(), outL.end(), 0.0);
        std::fill (outR.begin(), outR.end(), 0.0);
        left.process (input.left.data() + at, outL.data(), chunk);
        right.process (input.right.data() + at, outR.data(), chunk);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    };
    for (int warm = 0; warm < 2; ++warm)
        for (std::size_t at = 0; at < n; at += chunk)
            render (at);

    ChunkTimer timer;
    for (auto _ : state)
        for (std::size_t at = 0; at < n; at += chunk)
            timer.time ([&] { render (at); }, static_cast<double> (chunk) / rate);
    timer.report (state, rate);
}
} // namespace

// One iteration is one second of audio; ten seconds per run.
BENCHMARK (wholeChain)
    ->ArgNames ({"rate", "controls"})
    ->ArgsProduct ({{44100, 48000, 96000, 192000}, {0, 1}})
    ->Iterations (10)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (convolverAlone)
    ->ArgName ("rate")
    ->Args ({44100})
    ->Args ({48000})
    ->Args ({96000})
    ->Args ({192000})
    ->Iterations (10)
    ->Unit (benchmark::kMillisecond);
