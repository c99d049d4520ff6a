/*
 * Tests the compressor kernel with three settings, both by its settled levels and frame by frame
 * against a plain scalar model. The model borrows the static curve and make-up gain from the
 * kernel under test, so that comparison covers only timing, detector and delay; the borrowed
 * values are checked separately against fixed numbers. A kernel carries its envelope and delay
 * from call to call, so each measurement starts from a new or reset one.
 */
#include "engine/fx/CompressorKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

namespace solvane
{
namespace
{
    // Has no floor, so callers pass positive values; 0.5 gives about -6.02.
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
        // A new kernel for each level keeps one measurement from influencing the next.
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
        // Compared within 1 percent.
        double curvature; // the knee constant
        // Make-up gain with the settings' post gain divided out.
        double fullRangeMakeup;
    };

    // The envelope as the compressor's own description has it, frame by frame with the C library's
    // functions; the static curve and the make-up gain come from the kernel (pinned above).
    struct ReferenceEnvelope
    {
        // Held by reference, so the kernel must outlive the model. Only its curve and make-up gain
        // are read, which lets the same kernel process audio meanwhile.
        const CompressorKernel& curve;
        double attackSamples, detectorReleaseSamples;
        double poly[5];
        // The right line is copied from the left, so the left must be declared first.
        std::vector<double> delayLeft = std::vector<double> (1024, 0.0), delayRight = delayLeft;
        // The write position starts ahead of the read position by the look-ahead, and both then
        // advance together. The cap of 1023 matters: an offset of 1024 would wrap onto the read
        // position and remove the delay.
        std::size_t read = 0, write;
        int counter = 0;
        // A negative attackPeak means that no attack is being tracked.
        double targetGain = 0.0, gainRate = 0.0, detector = 0.0, gain = 1.0, attackPeak = -1.0;

        ReferenceEnvelope (const CompressorKernel& kernel, const CompressorSettings& s, double rate)
            : curve (kernel),
              attackSamples (rate * (s.attack > 0.001 ? s.attack : 0.001)),
              detectorReleaseSamples (rate * 0.0025),
              write (std::min<std::size_t> (static_cast<std::size_t> (std::floor (rate * s.preDelay)), 1023))
        {
            // Release time in frames, scaled by the four release points.
            const double r = rate * s.release;
            const double y1 = r * s.releasePoint1, y2 = r * s.releasePoint2, y3 = r * s.releasePoint3,
                         y4 = r * s.releasePoint4;
            // The coefficients make the polynomial pass through y1, y2, y3 and y4 at x = 0, 1, 2
            // and 3, up to rounding.
            poly[0] = 0.9999999999999998 * y1 + 1.8432219684323923e-16 * y2 - 1.9373394351676423e-16 * y3 +
                      8.824516011816245e-18 * y4;
            poly[1] =
                -1.5788320352845888 * y1 + 2.3305837032074286 * y2 - 0.9141194204840429 * y3 + 0.1623677525612032 * y4;
            poly[2] =
                0.5334142869106424 * y1 - 1.272736789213631 * y2 + 0.9258856042207512 * y3 - 0.18656310191776226 * y4;
            poly[3] = 0.08783463138207234 * y1 - 0.1694162967925622 * y2 + 0.08588057951595272 * y3 -
                      0.00429891410546283 * y4;
            poly[4] = -0.042416883008123074 * y1 + 0.1115693827987602 * y2 - 0.09764676325265872 * y3 +
                      0.028494263462021576 * y4;
        }

        // The floor of -1000 keeps zero from turning into minus infinity.
        static double dB (double v) { return v <= 0.0 ? -1000.0 : std::max (-1000.0, 20.0 * std::log10 (v)); }

        void updateGainRate()
        {
            // Undoes the sine applied to the gain on output: a detector of 0.5 gives a target of
            // 1/3, and sin (1/3 * pi/2) is 0.5 again. The clamp keeps the arcsine defined.
            targetGain = std::asin (std::min (detector, 1.0)) / (std::numbers::pi / 2.0);
            // The detector starts at 0, so the first frame has a zero target; the infinity stands
            // for that ratio and is replaced by 1 dB in the attack branch.
            double diffDb = targetGain != 0.0 ? dB (gain / targetGain) : INFINITY;
            if (targetGain > gain) // release
            {
                // Forgets the last attack, so the next one measures its own peak.
                attackPeak = -1.0;
                if (!std::isfinite (diffDb))
                    diffDb = -1.0;
                // Maps the distance still to recover onto the polynomial's range: -12 dB or lower
                // gives 0, -6 dB gives 1.5 and 0 dB gives 3.
                const double x = 0.25 * (std::min (std::max (diffDb, -12.0), 0.0) + 12.0);
                const double length =
                    poly[0] + poly[1] * x + poly[2] * x * x + poly[3] * x * x * x + poly[4] * x * x * x * x;
                // A factor above 1 that raises the gain by 5 dB over length frames; 1000 frames
                // make it 0.005 dB a frame.
                gainRate = std::pow (10.0, 5.0 / length / 20.0);
            }
            else // attack
            {
                if (!std::isfinite (diffDb))
                    diffDb = 1.0;
                // Keeping the deepest difference stops the attack from slowing down as the gain
                // nears its target.
                if (attackPeak < 0.0 || diffDb > attackPeak)
                    attackPeak = diffDb;
                // After attackSamples frames at a fixed target, 0.25 / peak of the gap is left:
                // 2.5 percent for a 10 dB peak. The floor of 0.5 keeps the rate above zero when
                // the difference is tiny.
                gainRate = 1.0 - std::pow (0.25 / std::max (attackPeak, 0.5), 1.0 / attackSamples);
            }
        }

        std::pair<double, double> process (double l, double r)
        {
            // Target and rate are worked out on the first frame and then every 32nd, from the
            // detector as the previous frame left it. They hold in between, so moving this below
            // the detector update would shift the whole envelope.
            if (counter == 0)
                updateGainRate();
            counter = (counter + 1) % 32;
            // Stored before the output is read, so a look-ahead of 0 would return the current
            // frame.
            delayLeft[write] = l;
            delayRight[write] = r;
            const double level = std::max (std::abs (l), std::abs (r));
            double attenuation = 1.0, attenuationDb = 0.0;
            // At or below -80 dB the signal counts as uncompressed, which also avoids dividing by
            // a zero level.
            if (level > 0.0001)
            {
                attenuation = curve.staticCurve (level) / level;
                attenuationDb = attenuation <= 0.0 ? 1000.0 : -dB (attenuation);
            }
            // The detector drops to a stronger attenuation in one frame but recovers gradually. At
            // 6 dB and 120 release frames it closes about 0.58 percent of the gap per frame. The 2
            // dB minimum is needed because an attenuation of 1 is 0 dB, and the detector would
            // then never recover.
            const double rate =
                attenuation > detector
                    ? std::pow (10.0, std::max (attenuationDb, 2.0) / detectorReleaseSamples / 20.0) - 1.0
                    : 1.0;
            detector = std::min (1.0, detector + (attenuation - detector) * rate);
            // The size of gainRate tells the phases apart: below 1 it is an attack fraction,
            // otherwise a release factor, capped so that the gain stays at or below 1.
            if (gainRate < 1.0)
                gain += (targetGain - gain) * gainRate;
            else
                gain = std::min (1.0, gain * gainRate);
            const double total = curve.getMakeupGain() * std::sin (gain * std::numbers::pi / 2.0);
            // The gain already reflects the newest frame but is applied to the older, delayed one,
            // so it can start falling before a peak comes out.
            const std::pair<double, double> out{total * delayLeft[read], total * delayRight[read]};
            read = (read + 1) % 1024;
            write = (write + 1) % 1024;
            return out;
        }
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
        // A 6 ms look-ahead would be 2304 frames at this rate; the expected value is the cap.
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
    // Exact equality, since both attacks should lead to identical arithmetic.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (a.process (0.9, 0.9), b.process (0.9, 0.9));
}

// Start-up, attack and release frame by frame against the envelope's description: from construction
// (the first frame works out a gain rate, the gain starts attacking toward 0 until the detector
// answers), through a loud burst (the attack follows the deepest compression seen) to quiet and
// silence (the release along its polynomial curve), one frame at a time and in blocks.
TEST (CompressorKernel, StartUpAttackAndReleaseFollowTheEnvelopeFrameByFrame)
{
    const double rate = 48000.0;
    for (const Case& c : cases)
        for (const bool blocks : {false, true})
        {
            CompressorKernel kernel (*c.settings, rate);
            ReferenceEnvelope reference (kernel, *c.settings, rate);
            // 10 dB past the end of the knee, where compression is strong.
            const double loud = fromDb (c.settings->threshold + c.settings->knee + 10.0);
            const double quiet = fromDb (c.settings->threshold - 20.0);
            // Depends on the frame index alone, so the model can be given the same input after the
            // buffers have been overwritten with output. The slow sine moves the level between 0.2
            // and 1 times its nominal value, which keeps the envelope busy.
            const auto input = [&] (int i)
            {
                const double level = i < 2000 ? quiet : (i < 12000 ? loud : (i < 30000 ? quiet : 0.0));
                return level * (0.6 + 0.4 * std::sin (i * 0.013));
            };
            double worst = 0.0;
            std::vector<double> left (CompressorKernel::maxBlock), right (left.size());
            for (int i = 0; i < 40000; i += static_cast<int> (left.size()))
            {
                for (std::size_t j = 0; j < left.size(); ++j)
                {
                    left[j] = input (i + static_cast<int> (j));
                    // Half the level and inverted: the left channel sets the detector, and swapped
                    // or mixed channels would show.
                    right[j] = -0.5 * left[j];
                }
                if (blocks)
                    kernel.processBlock (left.data(), right.data(), left.size());
                else
                    for (std::size_t j = 0; j < left.size(); ++j)
                        std::tie (left[j], right[j]) = kernel.process (left[j], right[j]);
                for (std::size_t j = 0; j < left.size(); ++j)
                {
                    const auto [l, r] =
                        reference.process (input (i + static_cast<int> (j)), -0.5 * input (i + static_cast<int> (j)));
                    worst = std::max ({worst, std::abs (left[j] - l), std::abs (right[j] - r)});
                }
            }
            // The kernel's vector math differs from the C library's by a few ulps only.
            EXPECT_LT (worst, 1e-9) << c.name << (blocks ? " in blocks" : "");
        }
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
        // Dividing by the input leaves the gain alone, which should be the make-up gain.
        EXPECT_NEAR (db (settledOutput (s, quiet) / quiet), db (makeup), 0.01) << c.name;

        // Above the knee the output rises by 1 / ratio dB per dB.
        const double kneeEnd = s.threshold + s.knee;
        // Both points lie beyond the knee, 6 dB apart; a ratio of 4 would put their outputs 1.5 dB
        // apart.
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
        // One second of loud input brings the compression to rest before the drop.
        for (int i = 0; i < static_cast<int> (rate); ++i)
            kernel.process (loud, loud);

        // After the drop (and the look-ahead), the gain climbs back to the make-up gain and never
        // overshoots it.
        const double makeup = kernel.getMakeupGain();
        double last = 0.0;
        int recovered = -1;
        for (int i = 0; i < static_cast<int> (rate * 3.0); ++i)
        {
            // This quotient is the gain only once quiet frames come out; the 300 skipped frames
            // cover the 264-frame look-ahead.
            last = kernel.process (quiet, quiet).first / quiet;
            if (i < 300)
                continue; // the loud signal still leaving the look-ahead
            ASSERT_LE (last, makeup * (1.0 + 1e-12)) << c.name << " at " << i;
            // Keeps the first frame within 1 dB of full recovery; -1 means not reached yet.
            if (recovered < 0 && db (makeup) - db (last) < 1.0)
                recovered = i;
        }
        ASSERT_GE (recovered, 0) << c.name;
        EXPECT_NEAR (db (last), db (makeup), 0.01) << c.name;
        // Counted from the drop in level, so the look-ahead is included.
        const double seconds = recovered / rate;
        // Wide bounds around the nominal release: 0.25 s allows 0.05 to 1.51 s. The extra 0.01 s
        // leaves room for the look-ahead when the release is very short.
        EXPECT_GT (seconds, 0.2 * s.release) << c.name;
        EXPECT_LT (seconds, 6.0 * s.release + 0.01) << c.name;
        recovery.push_back (seconds);
    }
    // The indices follow the order of the cases table.
    EXPECT_GT (recovery[0], recovery[1]); // glue 0.25 s release, bus 0.12 s
    EXPECT_GT (recovery[1], recovery[2]); // limiter 0.01 s
}

TEST (CompressorKernel, SilenceStaysSilentAndNonFiniteInputIsTreatedAsZero)
{
    CompressorKernel kernel (busCompressorSettings, 44100.0);
    for (int i = 0; i < 5000; ++i)
    {
        // Cycles through NaN, infinity and zero. One bad value kept in the detector or the delay
        // would spoil later frames, so every output is checked.
        const double in = i % 3 == 0 ? std::nan ("") : (i % 3 == 1 ? INFINITY : 0.0);
        const auto [l, r] = kernel.process (in, -in);
        ASSERT_EQ (l, 0.0);
        ASSERT_EQ (r, 0.0);
    }
    // Reset restores the state of a new kernel.
    CompressorKernel fresh (busCompressorSettings, 44100.0);
    // Leaves the delay and envelope far from their starting state, so an incomplete reset would
    // show.
    for (int i = 0; i < 3000; ++i)
        kernel.process (0.9 * std::sin (i * 0.05), 0.5);
    kernel.reset();
    // 3000 frames exceed the longest look-ahead, so old samples left in the delay would come out
    // here.
    for (int i = 0; i < 3000; ++i)
    {
        const double x = 0.7 * std::sin (i * 0.01);
        ASSERT_EQ (kernel.process (x, -x), fresh.process (x, -x));
    }
}
} // namespace solvane
