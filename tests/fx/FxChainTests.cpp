#include "FxTestSignals.h"
#include "engine/fx/CompressorKernel.h"
#include "engine/fx/FxChain.h"
#include "engine/fx/MacroMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

namespace solvane
{
namespace
{
    constexpr double ceiling = 0.8912509381337456;

    FxControlValues allControls (double v)
    {
        FxControlValues c;
        c.fill (v);
        return c;
    }

    FxControlValues only (FxControl control, double v)
    {
        FxControlValues c{};
        c[index (control)] = v;
        return c;
    }

    std::unique_ptr<FxChain> preparedChain (double rate, const FxControlValues& controls = {})
    {
        auto chain = std::make_unique<FxChain>();
        chain->setControls (controls);
        chain->prepare (rate);
        return chain;
    }

    struct Stereo
    {
        std::vector<double> left, right;
        explicit Stereo (std::size_t n = 0)
            : left (n, 0.0),
              right (n, 0.0)
        {
        }
        std::size_t size() const { return left.size(); }
    };

    // Runs the whole signal through the chain in blocks of the given size; returns the output.
    Stereo run (FxChain& chain, Stereo signal, std::size_t block, const Stereo* aux = nullptr)
    {
        const fxtest::ScopedNoDenormals noDenormals;
        for (std::size_t done = 0; done < signal.size();)
        {
            const std::size_t n = std::min (block, signal.size() - done);
            chain.process (signal.left.data() + done, signal.right.data() + done, n,
                           aux != nullptr ? aux->left.data() + done : nullptr,
                           aux != nullptr ? aux->right.data() + done : nullptr);
            done += n;
        }
        return signal;
    }

    std::size_t firstNonZero (const Stereo& s)
    {
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s.left[i] != 0.0 || s.right[i] != 0.0)
                return i;
        return s.size();
    }

    double peakOf (const Stereo& s, std::size_t from = 0, std::size_t to = std::numeric_limits<std::size_t>::max())
    {
        double p = 0.0;
        for (std::size_t i = from; i < std::min (to, s.size()); ++i)
            p = std::max ({p, std::abs (s.left[i]), std::abs (s.right[i])});
        return p;
    }

    Stereo noise (std::size_t n, double level, std::uint64_t seed)
    {
        fxtest::TestRandom random{seed};
        Stereo s (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            s.left[i] = level * random.bipolar();
            s.right[i] = level * random.bipolar();
        }
        return s;
    }
} // namespace

TEST (FxChain, OutputNeverPassesTheCeilingWhateverComesIn)
{
    const double hostile[] = {
        std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1e300, -1e300, DBL_MAX, 4.0, -4.0, 1e-300, 0.0};
    for (double level : {0.0, 1.0, 0.37})
    {
        auto chain = preparedChain (44100.0, allControls (level));
        fxtest::TestRandom random{21};
        Stereo signal (44100);
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            // Stretches of loud noise, of hostile values, and of both mixed.
            const std::size_t phase = (i / 2000) % 3;
            const double loud = 8.0 * random.bipolar();
            const double odd = hostile[random.below (std::size (hostile))];
            signal.left[i] = phase == 0 ? loud : (phase == 1 ? odd : (i % 2 == 0 ? odd : loud));
            signal.right[i] = phase == 1 ? -odd : loud;
        }
        const Stereo out = run (*chain, signal, 300);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
            ASSERT_LE (std::abs (out.left[i]), ceiling) << i;
            ASSERT_LE (std::abs (out.right[i]), ceiling) << i;
        }
        EXPECT_GT (peakOf (out), 0.5) << level;
    }
}

TEST (FxChain, BlockSizeDoesNotChangeTheOutput)
{
    const Stereo input = noise (3 * 44100 / 2, 0.3, 22);
    FxControlValues controls = allControls (0.8);
    controls[index (FxControl::filter)] = 0.3;
    auto reference = preparedChain (44100.0, controls);
    const Stereo expected = run (*reference, input, 128);
    for (std::size_t block : {1u, 37u, 300u, 4096u})
    {
        auto chain = preparedChain (44100.0, controls);
        const Stereo out = run (*chain, input, block);
        ASSERT_EQ (out.left, expected.left) << block;
        ASSERT_EQ (out.right, expected.right) << block;
    }
}

TEST (FxChain, LatencyAndSmallSignalGainWithAllControlsAtZero)
{
    for (double rate : {44100.0, 48000.0})
    {
        const auto lookahead = static_cast<std::size_t> (std::floor (rate * 0.006)); // 264 or 288

        // A click through the whole chain passes three compressors' look-ahead.
        auto chain = preparedChain (rate);
        Stereo click (4096);
        click.left[0] = click.right[0] = 0.5;
        EXPECT_EQ (firstNonZero (run (*chain, click, 512)), 3 * lookahead) << rate;

        // Through the auxiliary input it passes only the bus compressor and the limiter.
        chain = preparedChain (rate);
        const Stereo silence (4096);
        EXPECT_EQ (firstNonZero (run (*chain, silence, 512, &click)), 2 * lookahead) << rate;

        // A quiet 1 kHz tone, once the detectors have settled: +1 dB make-up, +1.5 dB into the bus
        // compressor, the three full-range make-ups, and the 16 kHz low-pass.
        chain = preparedChain (rate);
        const auto n = static_cast<std::size_t> (rate * 2.0);
        Stereo tone (n);
        tone.left = tone.right = fxtest::sine (1000.0, 0.01, rate, n);
        const Stereo out = run (*chain, tone, 512);
        const std::size_t tail = n / 4;
        const double measured = 20.0 * std::log10 (fxtest::rms (out.left.data() + n - tail, tail) /
                                                   fxtest::rms (tone.left.data() + n - tail, tail));

        const MacroSettings s = mapMacroControls ({}, rate);
        double expectedDb = 1.0 + 1.5 +
                            2.0 * 20.0 *
                                std::log10 (std::abs (
                                    [&]
                                    {
                                        const std::complex<double> z =
                                            std::polar (1.0, -2.0 * std::numbers::pi * 1000.0 / rate);
                                        const auto& c = s.lowpass;
                                        return (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
                                    }()));
        for (const CompressorSettings* k : {&glueCompressorSettings, &busCompressorSettings, &outputLimiterSettings})
            expectedDb += 20.0 * std::log10 (CompressorKernel (*k, rate).getMakeupGain());
        EXPECT_NEAR (measured, expectedDb, 0.02) << rate;
        EXPECT_NEAR (measured, 10.97, 0.1) << rate;
    }
}

TEST (FxChain, SleepsAfterTheThresholdAndWakesOnInput)
{
    for (double rate : {44100.0, 48000.0})
    {
        auto chain = preparedChain (rate);
        const std::uint64_t threshold = rate == 44100.0 ? 405974u : 441152u; // rate + 8,192 + impulse length
        ASSERT_EQ (chain->getIdleThresholdSamples(), threshold);

        Stereo burst = noise (1000, 0.5, 23);
        run (*chain, burst, 1000);

        const fxtest::ScopedNoDenormals noDenormals;
        std::vector<double> l (1000), r (1000);
        std::uint64_t silent = 0;
        while (silent + 1000 < threshold)
        {
            std::fill (l.begin(), l.end(), 0.0);
            std::fill (r.begin(), r.end(), 0.0);
            chain->process (l.data(), r.data(), 1000);
            silent += 1000;
            ASSERT_FALSE (chain->isIdle()) << silent;
        }
        while (silent < threshold - 1)
        {
            l[0] = r[0] = 0.0;
            chain->process (l.data(), r.data(), 1);
            ++silent;
        }
        EXPECT_FALSE (chain->isIdle()) << rate;
        l[0] = r[0] = 0.0;
        chain->process (l.data(), r.data(), 1);
        EXPECT_TRUE (chain->isIdle()) << rate;

        // Asleep: silence and NaN come back as zeros and do not wake it.
        l.assign (64, std::numeric_limits<double>::quiet_NaN());
        r.assign (64, 0.0);
        chain->process (l.data(), r.data(), 64);
        EXPECT_TRUE (std::all_of (l.begin(), l.end(), [] (double v) { return v == 0.0; }));
        EXPECT_TRUE (chain->isIdle());

        // Aux content alone wakes it and is heard.
        Stereo aux (2048), main (2048);
        aux.left[0] = aux.right[0] = 0.5;
        const Stereo heard = run (*chain, main, 2048, &aux);
        EXPECT_FALSE (chain->isIdle());
        EXPECT_GT (peakOf (heard), 0.1);
    }
}

TEST (FxChain, EchoRingsThroughItsTailThenStopsAndRestartsClean)
{
    const double rate = 44100.0;
    const std::size_t latency = 3 * 264, delay = 12348;
    auto chain = preparedChain (rate, only (FxControl::delay, 1.0));

    Stereo block (delay + 2000);
    block.left[0] = block.right[0] = 0.5;
    // Switched off right after the click: the first repeat (inside the tail) is still heard.
    chain->process (block.left.data(), block.right.data(), 64);
    chain->setControls ({});
    chain->process (block.left.data() + 64, block.right.data() + 64, block.size() - 64);
    const double repeat = peakOf (block, latency + delay - 10, latency + delay + 300);
    EXPECT_GT (repeat, 0.05);

    // The second repeat would come after delay + 128 more samples, past the tail, and does not.
    Stereo later (delay + 2000);
    const Stereo afterTail = run (*chain, later, 256);
    EXPECT_LT (peakOf (afterTail, 0, afterTail.size()), 1e-6 * repeat);

    // Back on: the line was cleared, so nothing old comes back.
    chain->setControls (only (FxControl::delay, 1.0));
    Stereo quiet (3 * delay);
    EXPECT_EQ (peakOf (run (*chain, quiet, 512)), 0.0);
}

TEST (FxChain, StagesBackAtZeroAreExactBypasses)
{
    // A chain whose chorus, saturation, formant or phaser went up and came back to 0 is, after a second
    // of silence (ramps done, phaser tail over), bit for bit the chain that never moved them.
    const double rate = 48000.0;
    const Stereo silence (static_cast<std::size_t> (rate));
    const Stereo input = noise (20000, 0.2, 24);
    auto reference = preparedChain (rate);
    run (*reference, silence, 480);
    const Stereo expected = run (*reference, input, 256);
    for (FxControl control : {FxControl::chorus, FxControl::sat, FxControl::formant, FxControl::phaser})
    {
        auto chain = preparedChain (rate, only (control, 0.7));
        chain->setControls ({});
        run (*chain, silence, 480);
        const Stereo out = run (*chain, input, 256);
        EXPECT_EQ (out.left, expected.left) << static_cast<int> (control);
        EXPECT_EQ (out.right, expected.right) << static_cast<int> (control);
    }
}

TEST (FxChain, FormantBackToZeroRingsOutWithoutAStep)
{
    // Formant 0 keeps the filters' own poles, so their ring-out continues after a jump down instead of
    // being cut off: the output moves no faster at the switch than the tone itself does.
    const double rate = 48000.0;
    const auto half = static_cast<std::size_t> (rate / 2);
    auto chain = preparedChain (rate, only (FxControl::formant, 1.0));
    Stereo before (half);
    before.left = before.right = fxtest::sine (300.0, 0.2, rate, half);
    const Stereo a = run (*chain, before, 256);

    chain->setControls ({});
    Stereo after (1024);
    for (std::size_t i = 0; i < after.size(); ++i)
        after.left[i] = after.right[i] =
            0.2 * std::sin (2.0 * std::numbers::pi * 300.0 * static_cast<double> (half + i) / rate);
    const Stereo b = run (*chain, after, 256);

    auto largestStep = [] (const std::vector<double>& v, std::size_t from, std::size_t to)
    {
        double step = 0.0;
        for (std::size_t i = from + 1; i < to; ++i)
            step = std::max (step, std::abs (v[i] - v[i - 1]));
        return step;
    };
    const double steady = largestStep (a.left, half - 2000, half);
    std::vector<double> joined (a.left.end() - 2000, a.left.end());
    joined.insert (joined.end(), b.left.begin(), b.left.end());
    // The output still lags the input by the compressors' look-ahead; look past the switch by that much.
    const double atSwitch = largestStep (joined, 1990, joined.size());
    EXPECT_LT (atSwitch, 1.3 * steady);
}

TEST (FxChain, ABlowUpIsResetWithinTheBlock)
{
    const double rate = 44100.0;
    const FxControlValues controls = allControls (1.0);
    const Stereo after = noise (8192, 0.3, 25);

    auto blown = preparedChain (rate, controls);
    Stereo huge (1024);
    std::fill (huge.left.begin(), huge.left.end(), DBL_MAX);
    std::fill (huge.right.begin(), huge.right.end(), DBL_MAX);
    const Stereo hugeOut = run (*blown, huge, 1024);
    EXPECT_LE (peakOf (hugeOut), ceiling);

    // After that one block the chain carries on exactly like a freshly prepared one.
    auto fresh = preparedChain (rate, controls);
    const Stereo a = run (*blown, after, 512);
    const Stereo b = run (*fresh, after, 512);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (FxChain, ReverbSleepsWhileItsSendIsSilentAndComesBack)
{
    const double rate = 44100.0;
    auto chain = preparedChain (rate, only (FxControl::reverb, 1.0));
    const Stereo playing = noise (22050, 0.2, 26);
    run (*chain, playing, 512);
    EXPECT_FALSE (chain->isReverbIdle());

    // Playing on with the reverb turned down: once the send has been exactly zero for the idle threshold
    // (after its 0.05 s ramp), the convolution stops.
    chain->setControls ({});
    const auto ramp = static_cast<std::size_t> (0.05 * rate) + 256;
    run (*chain, noise (ramp + chain->getIdleThresholdSamples() - 1000, 0.2, 27), 512);
    EXPECT_FALSE (chain->isReverbIdle());
    run (*chain, noise (1000, 0.2, 28), 512);
    EXPECT_TRUE (chain->isReverbIdle());
    EXPECT_FALSE (chain->isIdle());

    // Turned up again, the reverb answers at once: two seconds after the input stops it still rings,
    // which nothing else in the chain does.
    chain->setControls (only (FxControl::reverb, 1.0));
    run (*chain, playing, 512);
    EXPECT_FALSE (chain->isReverbIdle());
    const Stereo tail = run (*chain, Stereo (2 * 44100), 512);
    EXPECT_GT (peakOf (tail, tail.size() - 4410), 1e-5);

    auto dry = preparedChain (rate);
    run (*dry, playing, 512);
    EXPECT_LT (peakOf (run (*dry, Stereo (2 * 44100), 512), 2 * 44100 - 4410), 1e-9);
}
} // namespace solvane
