#include "engine/fx/CompressorKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace solvane
{
namespace
{
    double db (double v)
    {
        return 20.0 * std::log10 (v);
    }
    double fromDb (double d)
    {
        return std::pow (10.0, d / 20.0);
    }

    // Output level of a steady (DC) input after the detector and the envelope have settled.
    double settledOutput (const CompressorSettings& settings, double inputLevel, double rate = 44100.0)
    {
        CompressorKernel kernel (settings, rate);
        double out = 0.0;
        for (int i = 0; i < static_cast<int> (rate * 2.0); ++i)
            out = kernel.process (inputLevel, -inputLevel).first;
        return out;
    }

    struct Case
    {
        const char* name;
        const CompressorSettings* settings;
        double curvature; // the knee constant
        double fullRangeMakeup;
    };

    const Case cases[] = {
        {"glue", &glueCompressorSettings, 8.56, 2.22},
        {"bus", &busCompressorSettings, 5.80, 1.28},
        {"limiter", &outputLimiterSettings, 0.16, 1.0006},
    };
} // namespace

TEST (CompressorKernel, KneeMakeupAndLookaheadOfTheThreeKernels)
{
    for (const Case& c : cases)
    {
        const CompressorKernel kernel (*c.settings, 44100.0);
        EXPECT_NEAR (kernel.getKneeCurvature(), c.curvature, 0.01 * c.curvature) << c.name;
        EXPECT_NEAR (kernel.getMakeupGain() / fromDb (c.settings->postGain), c.fullRangeMakeup, 0.005) << c.name;
        EXPECT_EQ (kernel.getLookaheadFrames(), 264u) << c.name;
        EXPECT_EQ (CompressorKernel (*c.settings, 48000.0).getLookaheadFrames(), 288u) << c.name;
        EXPECT_EQ (CompressorKernel (*c.settings, 384000.0).getLookaheadFrames(), 1023u) << c.name;
    }
    // The make-up factor does not depend on the rate; attacks of 0 are used as 1 ms.
    EXPECT_DOUBLE_EQ (CompressorKernel (glueCompressorSettings, 96000.0).getMakeupGain(),
                      CompressorKernel (glueCompressorSettings, 44100.0).getMakeupGain());
    CompressorSettings instant = busCompressorSettings;
    instant.attack = 0.0;
    CompressorSettings oneMs = busCompressorSettings;
    oneMs.attack = 0.001;
    CompressorKernel a (instant, 44100.0), b (oneMs, 44100.0);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (a.process (0.9, 0.9), b.process (0.9, 0.9));
}

TEST (CompressorKernel, SteadyLevelsFollowTheStaticCurve)
{
    for (const Case& c : cases)
    {
        const CompressorSettings& s = *c.settings;
        const CompressorKernel kernel (s, 44100.0);
        const double makeup = kernel.getMakeupGain();

        // Below the threshold only the make-up gain applies.
        const double quiet = fromDb (s.threshold - 20.0);
        EXPECT_NEAR (db (settledOutput (s, quiet) / quiet), db (makeup), 0.01) << c.name;

        // Above the knee the output rises by 1 / ratio dB per dB.
        const double kneeEnd = s.threshold + s.knee;
        const double low = settledOutput (s, fromDb (kneeEnd + 3.0));
        const double high = settledOutput (s, fromDb (kneeEnd + 9.0));
        EXPECT_NEAR (db (high) - db (low), 6.0 / s.ratio, 0.02) << c.name;

        // Everywhere, the settled output is the static curve times the make-up gain.
        for (double level : {s.threshold - 3.0, s.threshold + 0.5 * s.knee, kneeEnd + 6.0})
        {
            const double x = fromDb (level);
            EXPECT_NEAR (db (settledOutput (s, x)), db (makeup * kernel.staticCurve (x)), 0.02)
                << c.name << " at " << level;
        }
    }
}

TEST (CompressorKernel, ReleaseRecoversFullyAndFasterForShorterReleaseTimes)
{
    const double rate = 44100.0;
    std::vector<double> recovery;
    for (const Case& c : cases)
    {
        const CompressorSettings& s = *c.settings;
        CompressorKernel kernel (s, rate);
        const double loud = fromDb (s.threshold + s.knee + 12.0);
        const double quiet = fromDb (s.threshold - 24.0);
        for (int i = 0; i < static_cast<int> (rate); ++i)
            kernel.process (loud, loud);

        // After the drop (and the look-ahead), the gain climbs back to the make-up gain and never
        // overshoots it.
        const double makeup = kernel.getMakeupGain();
        double last = 0.0;
        int recovered = -1;
        for (int i = 0; i < static_cast<int> (rate * 3.0); ++i)
        {
            last = kernel.process (quiet, quiet).first / quiet;
            if (i < 300)
                continue; // the loud signal still leaving the look-ahead
            ASSERT_LE (last, makeup * (1.0 + 1e-12)) << c.name << " at " << i;
            if (recovered < 0 && db (makeup) - db (last) < 1.0)
                recovered = i;
        }
        ASSERT_GE (recovered, 0) << c.name;
        EXPECT_NEAR (db (last), db (makeup), 0.01) << c.name;
        const double seconds = recovered / rate;
        EXPECT_GT (seconds, 0.2 * s.release) << c.name;
        EXPECT_LT (seconds, 6.0 * s.release + 0.01) << c.name;
        recovery.push_back (seconds);
    }
    EXPECT_GT (recovery[0], recovery[1]); // glue 0.25 s release, bus 0.12 s
    EXPECT_GT (recovery[1], recovery[2]); // limiter 0.01 s
}

TEST (CompressorKernel, SilenceStaysSilentAndNonFiniteInputIsTreatedAsZero)
{
    CompressorKernel kernel (busCompressorSettings, 44100.0);
    for (int i = 0; i < 5000; ++i)
    {
        const double in = i % 3 == 0 ? std::nan ("") : (i % 3 == 1 ? INFINITY : 0.0);
        const auto [l, r] = kernel.process (in, -in);
        ASSERT_EQ (l, 0.0);
        ASSERT_EQ (r, 0.0);
    }
    // Reset restores the state of a new kernel.
    CompressorKernel fresh (busCompressorSettings, 44100.0);
    for (int i = 0; i < 3000; ++i)
        kernel.process (0.9 * std::sin (i * 0.05), 0.5);
    kernel.reset();
    for (int i = 0; i < 3000; ++i)
    {
        const double x = 0.7 * std::sin (i * 0.01);
        ASSERT_EQ (kernel.process (x, -x), fresh.process (x, -x));
    }
}
} // namespace solvane
