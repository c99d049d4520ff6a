// Speed of the effects chain and of its convolution reverb alone.
//
// Each benchmark renders 128-frame chunks, as a host with 128-sample buffers would, after a warm-up,
// over a fixed span. Counters: rt_factor (audio seconds rendered per second of work), core_pct (share
// of one core at real time), median_us, p999_us and worst_us (one chunk), p999_budget_pct and
// worst_budget_pct (those chunks as a share of the chunk's real-time budget, 128 / rate seconds).
//
// With every control at 0 the reverb's send is 0, so the reverb falls asleep once its input has been
// silent for the chain's idle threshold (about 9.2 s). Those rows come twice, labelled: one measures
// before that point (the reverb running on silence), one after it (the reverb asleep); each checks that
// the reverb stayed in its state for the whole span.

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
        const auto at999 = static_cast<std::size_t> (std::ceil (0.999 * static_cast<double> (seconds.size()))) - 1;
        const double p999 = seconds[std::min (at999, seconds.size() - 1)];
        const double budget = static_cast<double> (chunk) / rate;
        state.counters["rt_factor"] = audioSeconds / workSeconds;
        state.counters["core_pct"] = 100.0 * workSeconds / audioSeconds;
        state.counters["worst_us"] = worst * 1e6;
        state.counters["p999_us"] = p999 * 1e6;
        state.counters["median_us"] = median * 1e6;
        state.counters["p999_budget_pct"] = 100.0 * p999 / budget;
        state.counters["worst_budget_pct"] = 100.0 * worst / budget;
    }
};

// Arguments: rate, controls (0 or 1), and for controls 0 whether the reverb is asleep (1) or not (0).
void wholeChain (benchmark::State& state)
{
    const NoDenormals noDenormals;
    const double rate = static_cast<double> (state.range (0));
    FxControlValues controls;
    controls.fill (static_cast<double> (state.range (1)));
    const bool reverbAsleep = state.range (2) != 0;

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
    // One second wakes every stage; eleven take the reverb past the idle threshold.
    for (int warm = 0; warm < (reverbAsleep ? 11 : 1); ++warm)
        for (std::size_t at = 0; at < n; at += chunk)
            render (at);
    if (chain.isReverbIdle() != reverbAsleep)
    {
        state.SkipWithError ("the reverb is not in the row's state at the start");
        return;
    }

    ChunkTimer timer;
    for (auto _ : state)
        for (std::size_t at = 0; at < n; at += chunk)
            timer.time ([&] { render (at); }, static_cast<double> (chunk) / rate);
    if (chain.isReverbIdle() != reverbAsleep)
    {
        state.SkipWithError ("the reverb changed state during the span");
        return;
    }
    state.SetLabel (reverbAsleep ? "reverb asleep" : "reverb running");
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

// One iteration is one second of audio. Rows with the reverb running measure six seconds (they must
// end before the reverb's input has been silent for the idle threshold), the others ten.
BENCHMARK (wholeChain)
    ->ArgNames ({"rate", "controls", "reverb_asleep"})
    ->ArgsProduct ({{44100, 48000, 96000, 192000}, {1}, {0}})
    ->Iterations (10)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (wholeChain)
    ->ArgNames ({"rate", "controls", "reverb_asleep"})
    ->ArgsProduct ({{44100, 48000, 96000, 192000}, {0}, {0}})
    ->Iterations (6)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (wholeChain)
    ->ArgNames ({"rate", "controls", "reverb_asleep"})
    ->ArgsProduct ({{44100, 48000, 96000, 192000}, {0}, {1}})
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
