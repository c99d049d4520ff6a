// The chain must not allocate while it renders: every operator new made while a test has its guard
// up is counted.

#include "FxTestSignals.h"
#include "engine/fx/FxChain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace
{
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

void* allocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace solvane
{
TEST (FxChainRealtime, RenderingAllocatesNothingWhateverHappens)
{
    // At 8 kHz the idle threshold is about 10 s: long enough stretches let the reverb, then the whole
    // chain, fall asleep.
    for (const auto& [rate, seconds] : {std::pair{8000.0, 28.0}, std::pair{48000.0, 3.0}})
    {
        FxChain chain;
        FxControlValues controls;
        controls.fill (1.0);
        chain.setControls (controls);
        chain.prepare (rate);

        const fxtest::ScopedNoDenormals noDenormals;
        fxtest::TestRandom random;
        std::vector<double> l (1024), r (1024), auxL (1024, 0.0), auxR (1024, 0.0);
        auxL[5] = 0.3;

        bool reverbSleptWhilePlaying = false;
        counting = true;
        allocations = 0;
        double done = 0.0;
        for (int b = 0; done < seconds; ++b)
        {
            // First stages switched off and on again, a blow-up and the aux input; then playing with
            // the reverb's inputs silent; then silence.
            const bool toggling = done < 3.0, playing = done < 16.5;
            if (toggling)
            {
                controls.fill (b % 40 < 20 ? 0.0 : 1.0);
            }
            else
            {
                controls.fill (1.0);
                controls[index (FxControl::reverb)] = controls[index (FxControl::shimmer)] = 0.0;
            }
            chain.setControls (controls);
            for (std::size_t i = 0; i < l.size(); ++i)
            {
                l[i] = playing ? 0.3 * random.bipolar() : 0.0;
                r[i] = playing ? 0.3 * random.bipolar() : 0.0;
            }
            if (b == 7)
                l[3] = std::numeric_limits<double>::max();
            const std::size_t n = 1 + random.below (l.size());
            const bool withAux = toggling && b % 3 == 0;
            chain.process (l.data(), r.data(), n, withAux ? auxL.data() : nullptr, withAux ? auxR.data() : nullptr);
            done += static_cast<double> (n) / rate;
            if (done > 16.0 && done < 16.5) // the shimmer's 2 s tail, then the idle threshold
                reverbSleptWhilePlaying = chain.isReverbIdle() && !chain.isIdle();
        }
        counting = false;
        EXPECT_EQ (allocations.load(), 0) << rate;
        if (rate == 8000.0)
        {
            EXPECT_TRUE (reverbSleptWhilePlaying);
            EXPECT_TRUE (chain.isIdle());
        }
    }
}
} // namespace solvane
