#include "VoiceTestSupport.h"

#include "dish/Hash01.h"
#include "engine/voices/Biquad.h"
#include "engine/voices/DelayLine.h"
#include "engine/voices/FmPair.h"
#include "engine/voices/PinkNoise.h"
#include "engine/voices/VibratoDelay.h"
#include "engine/voices/VoiceKernels.h"
#include "engine/wavetables/SpeciesTables.h"
#include "engine/wavetables/WaveTableBundle.h"

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace solvane
{
using test::TestVoice;

TEST (EnvelopeParams, FollowTheAttackControl)
{
    struct Case
    {
        double control, attack, release, decay, dropDb;
    };
    for (const Case c : { Case { 0.0, 0.002, 1.6, 2.8, 7.0 }, Case { 0.4, 0.002, 0.06, 0.45, 70.0 },
                          Case { 1.0, 0.6, 1.6, 2.8, 7.0 }, Case { 0.7, 0.002 * std::pow (300.0, 0.5), 0.06 * std::pow (26.666666666666668, 0.5), 2.8 * std::pow (0.16071428571428573, 0.5), 38.5 } })
    {
        const auto p = envelopeParamsFromAttack (c.control);
        EXPECT_NEAR (p.attackTime, c.attack, 1e-12) << c.control;
        EXPECT_NEAR (p.releaseTime, c.release, 1e-12) << c.control;
        EXPECT_NEAR (p.decayTime, c.decay, 1e-12) << c.control;
        EXPECT_NEAR (p.sustainDropDb, c.dropDb, 1e-12) << c.control;
    }
}

// The envelope as rendered: attack by control and mass, decay to the sustain drop, release.
TEST (CellVoice, EnvelopeTimingByAttackControlAndMass)
{
    struct Case
    {
        double control, mass, attack, release, sustainDb;
    };
    // Normal cell of colour 5: both attack factors are 1.
    for (const Case c : { Case { 0.0, 1.0, 0.012, 1.65, -20.0 - 7.0 }, Case { 0.0, 10.0, 0.102, 2.1, -20.0 - 7.0 },
                          Case { 0.4, 2.0, 0.022, 0.16, -20.0 - 70.0 }, Case { 1.0, 1.0, 0.61, 1.65, -20.0 - 7.0 } })
    {
        TestVoice t (normalMotif, 5);
        auto& v = t.voice;
        v.trigger (envelopeParamsFromAttack (c.control), -20.0, c.mass, false);
        const auto& e = v.envelope;
        EXPECT_NEAR (e.attack, c.attack, 1e-12);
        EXPECT_NEAR (e.release, c.release, 1e-12);
        EXPECT_NEAR (test::toDb (e.sustainLevel), c.sustainDb, 1e-9);

        // Rendered: starts at the floor, peaks at the end of the attack, settles after the decay.
        EXPECT_DOUBLE_EQ (e.currentLevel(), 1e-5);
        double l = 0.0, r = 0.0;
        // An ended voice stops its clock, so the loop also stops there.
        const auto samplesTo = [&] (double seconds) {
            while (e.time < seconds && v.active)
                v.renderSample (l, r);
        };
        samplesTo (c.attack);
        EXPECT_NEAR (e.currentLevel(), 0.1, 0.1 * 0.01);
        samplesTo (c.attack + e.decay + 0.001);
        EXPECT_NEAR (test::toDb (e.currentLevel()), c.sustainDb, 1e-9);

        v.release();
        const double from = e.time;
        samplesTo (from + c.release * 0.5);
        EXPECT_NEAR (e.currentLevel(), (e.releaseLevel + 1e-5) * 0.5, e.releaseLevel * 0.01);
        samplesTo (from + c.release + 0.001);
        EXPECT_FALSE (v.active);
        EXPECT_NEAR (e.time - from, c.release, 2.0 / 44100.0);
        EXPECT_DOUBLE_EQ (e.currentLevel(), 1e-5);
        EXPECT_NE (v.recipe, nullptr); // ended but still bound
    }
}

TEST (CellVoice, RetriggerStartsWhereTheSoundIs)
{
    TestVoice t (normalMotif, 5);
    auto& v = t.voice;
    EXPECT_TRUE (v.isSilent()); // freshly prepared: release level 0
    v.trigger (envelopeParamsFromAttack (0.0), 0.0, 1.0, false);
    EXPECT_DOUBLE_EQ (v.envelope.startLevel, 1e-5);

    double l = 0.0, r = 0.0;
    while (v.envelope.currentLevel() < 0.3)
        v.renderSample (l, r);
    const double at = v.envelope.currentLevel();
    v.trigger (envelopeParamsFromAttack (0.0), 0.0, 1.0, false);
    EXPECT_DOUBLE_EQ (v.envelope.startLevel, at);
    EXPECT_DOUBLE_EQ (v.envelope.time, 0.0);
}

TEST (CellVoice, LegatoKeepsPhaseAndHoldsThePeakWhenTheDropIsSmall)
{
    TestVoice t (normalMotif, 5);
    auto& v = t.voice;
    v.trigger (envelopeParamsFromAttack (0.0), -10.0, 4.0, false);
    double l = 0.0, r = 0.0;
    for (int i = 0; i < 1000; ++i)
        v.renderSample (l, r);
    const double phase = v.unison.oscillators[0].phase;

    v.trigger (envelopeParamsFromAttack (0.0), -12.0, 4.0, true);
    EXPECT_DOUBLE_EQ (v.unison.oscillators[0].phase, phase);
    EXPECT_NEAR (v.envelope.attack, 0.05 + 0.005 * 4.0, 1e-12);
    EXPECT_DOUBLE_EQ (v.envelope.sustainLevel, v.envelope.peakLevel);

    // A pluck's 70 dB drop is too deep to hold, even legato.
    v.trigger (envelopeParamsFromAttack (0.4), -12.0, 4.0, true);
    EXPECT_NEAR (test::toDb (v.envelope.sustainLevel), -82.0, 1e-9);

    // A fresh trigger on a silent voice restarts from the cell's own start phase.
    v.releaseQuick();
    while (v.active)
        v.renderSample (l, r);
    v.trigger (envelopeParamsFromAttack (0.0), -12.0, 4.0, false);
    EXPECT_DOUBLE_EQ (v.unison.oscillators[0].phase, 2.0 * std::numbers::pi * hash01 (5u * 31u + 13u));
}

TEST (CellVoice, StringsPluckFastAndDecayByFeedback)
{
    TestVoice t (motifClover, 0, 220.0);
    auto& v = t.voice;
    v.trigger (envelopeParamsFromAttack (0.7), -15.0, 9.0, false);
    EXPECT_DOUBLE_EQ (v.envelope.attack, 0.006);
    EXPECT_DOUBLE_EQ (v.envelope.sustainLevel, v.envelope.peakLevel);
    EXPECT_EQ (v.string.sampleCounter, 0u);

    // The burst starts after 5 ms and lasts the recipe's periods of the note.
    EXPECT_EQ (v.string.exciteStart, 220u);
    EXPECT_EQ (v.string.exciteEnd, 220u + static_cast<std::uint64_t> (std::floor ((1.0 / 220.0) * 1.36 * 44100.0)));
    double l = 0.0, r = 0.0;
    double early = 0.0, late = 0.0;
    for (int i = 0; i < 44100; ++i)
    {
        const double before = l;
        v.renderSample (l, r);
        (i < 4410 ? early : late) += std::abs (l - before);
    }
    EXPECT_GT (early, 0.0);
    EXPECT_LT (late / 9.0, early); // rings down

    // After clear, nothing plays until a trigger restarts the burst.
    v.string.clear();
    EXPECT_EQ (v.string.sampleCounter, v.string.exciteEnd);
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i)
        sum += std::abs (v.string.tick());
    EXPECT_EQ (sum, 0.0);
}

TEST (CellVoice, StringDelayIsTheWholePeriodInSamples)
{
    struct Case
    {
        double frequency;
        std::size_t delay;
    };
    for (const Case c : { Case { 12543.85, 3 }, Case { 100.0, 441 }, Case { 261.63, 168 }, Case { 1.0, 6615 } })
    {
        TestVoice t (motifLeaf, 3, c.frequency);
        EXPECT_EQ (t.voice.string.lines[0].delay, c.delay) << c.frequency;
        EXPECT_EQ (t.voice.string.lines[1].delay, c.delay) << c.frequency;
        t.voice.setFrequency (c.frequency);
        EXPECT_EQ (t.voice.string.lines[0].delay, c.delay) << c.frequency;
    }
}

TEST (CellVoice, QuickReleaseStopsIn8MsAtAnyRate)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0 })
    {
        TestVoice t (normalMotif, 1, 220.0, rate);
        auto& v = t.voice;
        v.trigger (envelopeParamsFromAttack (0.0), -10.0, 1.0, false);
        double l = 0.0, r = 0.0;
        for (int i = 0; i < 2000; ++i)
            v.renderSample (l, r);
        v.releaseQuick();
        EXPECT_DOUBLE_EQ (v.envelope.release, 0.008);
        int samples = 0;
        while (v.active)
        {
            v.renderSample (l, r);
            ++samples;
        }
        EXPECT_NEAR (samples, 0.008 * rate, 2.0) << rate;
    }
}

TEST (CellVoice, ResetRestsButKeepsTheBinding)
{
    TestVoice t (motifBell, 1, 330.0);
    auto& v = t.voice;
    v.trigger (envelopeParamsFromAttack (0.2), -10.0, 2.0, false);
    v.folder.foldAmount = 0.5;
    double l = 0.0, r = 0.0;
    for (int i = 0; i < 500; ++i)
        v.renderSample (l, r);
    v.reset (440.0, 0.3);
    EXPECT_FALSE (v.active);
    EXPECT_TRUE (v.isSilent());
    EXPECT_EQ (v.cellId, 5);
    EXPECT_NE (v.recipe, nullptr);
    EXPECT_EQ (v.fm.carrierPhase, 0.0);
    EXPECT_EQ (v.fm.baseFrequency, 440.0);
    EXPECT_EQ (v.folder.foldAmount, 0.0);
    EXPECT_NEAR (v.vibrato.depth, 0.05 + 0.3, 1e-12);
    EXPECT_EQ (v.peak, 0.0);
}

TEST (UnisonStack, DetunesAndSpreadsItsOscillators)
{
    // Normal colour 1: "square13", 3 oscillators, 22 cents.
    TestVoice three (normalMotif, 1, 200.0);
    const auto& u = three.voice.unison;
    ASSERT_EQ (u.count, 3);
    const auto* set = &test::bundleAt (44100.0)->waveSets.at ("square13");
    const double shared = std::pow (10.0, (-9.3 + 1.17) / 20.0);
    for (int i = 0; i < 3; ++i)
    {
        const auto& osc = u.oscillators[static_cast<std::size_t> (i)];
        const double offset = 2.0 * std::numbers::pi * i / 3.0;
        EXPECT_EQ (osc.tables, set);
        EXPECT_DOUBLE_EQ (osc.phaseOffset, offset);
        EXPECT_NEAR (1200.0 * std::log2 (osc.frequency / 200.0), -11.0 + 11.0 * i, 1e-9);
        EXPECT_DOUBLE_EQ (osc.gain, shared * set->phaseGain (offset));
    }

    // Normal colour 0: one oscillator at the note, no offset.
    TestVoice one (normalMotif, 0, 200.0);
    const auto& single = one.voice.unison;
    ASSERT_EQ (single.count, 1);
    EXPECT_EQ (single.oscillators[0].frequency, 200.0);
    EXPECT_EQ (single.oscillators[0].phaseOffset, 0.0);
    EXPECT_DOUBLE_EQ (single.oscillators[0].gain, std::pow (10.0, (-7.1 + 10.73) / 20.0));
}

TEST (PulsePair, WidthHalfIsSquareAndZeroIsSilence)
{
    const auto* saw = &test::bundleAt (44100.0)->waveSets.at ("sawtooth");
    PulsePair zero;
    zero.configure (saw, 0.0, 441.0, 0.0, 44100.0);
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i)
        sum += std::abs (zero.tick());
    EXPECT_EQ (sum, 0.0);

    // Half a period apart: odd symmetry, x(t + T/2) = -x(t), so no even harmonics.
    PulsePair half;
    half.configure (saw, 0.7, 441.0, 0.0, 44100.0); // clamped to 0.5
    EXPECT_DOUBLE_EQ (half.oscB.phaseOffset, 0.5 * 360.0 * std::numbers::pi / 180.0);
    std::vector<double> x (200);
    for (auto& v : x)
        v = half.tick();
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR (x[static_cast<std::size_t> (i + 50)], -x[static_cast<std::size_t> (i)], 1e-9);
}

TEST (WaveFolder, PassesSmallSignalsAndFoldsLargeOnes)
{
    WaveFolder folder;
    folder.configure (1.2, 1.15, 6.0);
    EXPECT_EQ (folder.process (5.0), 5.0); // amount 0 skips the folder entirely

    folder.foldAmount = 1e-9;
    folder.foldGain = 0.5;
    for (const double x : { -1.3, -0.2, 0.0, 0.4, 1.37 }) // below k R = 1.38
        EXPECT_NEAR (folder.process (x), x * 0.5, 1e-6) << x;

    folder.foldAmount = 1.0;
    folder.foldGain = 1.0;
    // Full fold turns at R / 4 (output k R there) and is back at 0 by R / 2.
    EXPECT_NEAR (folder.process (0.3), 1.38, 1e-9);
    EXPECT_NEAR (folder.process (0.6), 0.0, 1e-9);
    EXPECT_NEAR (folder.process (-0.45), -0.69, 1e-9);
    // The input clamp stops folding after four turns each way.
    EXPECT_NEAR (folder.process (100.0), folder.process (1.0 / 0.20833333333333334), 1e-9);
}

TEST (VibratoDelay, DepthZeroIsAFixedInterpolatedDelay)
{
    VibratoDelay vibrato;
    vibrato.prepare (44100.0);
    EXPECT_EQ (vibrato.buffer.size(), 220u + 8u);
    std::vector<double> out (300);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = vibrato.process (i == 0 ? 1.0 : 0.0);
    // 2.5 ms is 110.25 samples.
    EXPECT_NEAR (out[110], 0.75, 1e-12);
    EXPECT_NEAR (out[111], 0.25, 1e-12);
    EXPECT_EQ (out[109], 0.0);
    EXPECT_EQ (out[112], 0.0);
}

// The voices' sum into the bus keeps the peak exactly as std::max taken sample by sample would: a NaN
// never replaces it, a NaN peak stays, -0.0 stays until something larger comes, on every run length.
// A ramp through the delay comes out as the ramp minus the delay, exactly (the interpolation is
// linear), so the output shows the delay itself: (0.5 + 0.5 depth sin(2 pi rate t / fs)) 5 ms.
TEST (VibratoDelay, DepthSwingsTheDelayAroundHalfTheBaseAtTheRate)
{
    constexpr double rate = 48000.0;
    for (const bool block : {false, true})
    {
        VibratoDelay vibrato;
        vibrato.prepare (rate);
        vibrato.rate = 6.5;
        vibrato.depth = 0.8;
        std::vector<double> out (8000), lfo (out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<double> (i);
        if (block)
            for (std::size_t i = 0; i < out.size(); i += 64)
                vibrato.processBlock (out.data() + i, std::min<std::size_t> (64, out.size() - i), lfo.data(),
                                      voiceKernels(), mathKernels());
        else
            for (auto& x : out)
                x = vibrato.process (x);
        double smallest = 1e9, largest = 0.0;
        for (std::size_t t = 300; t < out.size(); ++t)
        {
            const double delay =
                (0.5 + 0.4 * std::sin (2.0 * std::numbers::pi * 6.5 * static_cast<double> (t) / rate)) * 0.005 * rate;
            ASSERT_NEAR (static_cast<double> (t) - out[t], delay, 1e-9) << t << (block ? " in blocks" : "");
            smallest = std::min (smallest, delay);
            largest = std::max (largest, delay);
        }
        EXPECT_NEAR (smallest, 0.1 * 240.0, 0.01); // a whole period of 6.5 Hz fits in the span
        EXPECT_NEAR (largest, 0.9 * 240.0, 0.01);
    }
}

// A line of delay D gives back what it was fed D + 1 samples later: the read comes before the write
// index moves on, the write after. So a string tuned to D samples loops every D + 1.
TEST (DelayLine, LoopsEveryDelayPlusOneSamples)
{
    DelayLine line;
    line.allocate (44100.0, 0.15);
    EXPECT_EQ (line.buffer.size(), 6616u);
    line.setDelaySamples (100.7);
    ASSERT_EQ (line.delay, 100u);
    line.feedback = 0.5;
    std::vector<double> out (400);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = line.process (i == 0 ? 1.0 : 0.0);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double want = i > 0 && i % 101 == 0 ? std::pow (0.5, static_cast<double> (i / 101 - 1)) : 0.0;
        ASSERT_EQ (out[i], want) << i;
    }
}

// Deviation and modulator frequency follow the note, the carrier's step bends by deviation times the
// modulator's read, and the carrier wraps both ways (deep modulation drives it backwards).
TEST (FmPair, DeviationRatioAndCarrierWrap)
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    const auto bundle = getWaveTableBundle (48000.0);
    const WaveTableSet* sine = &bundle->waveSets.at ("sine");
    FmPair fm;
    fm.configure (sine, sine, 2.5, 3.0, 200.0, -6.0, 48000.0);
    EXPECT_EQ (fm.modulatorFrequency, 500.0);
    EXPECT_EQ (fm.deviation, 600.0);
    EXPECT_DOUBLE_EQ (fm.gain, std::pow (10.0, -6.0 / 20.0));
    EXPECT_EQ (fm.carrierSlot, 55);   // floor(12 log2(200 / 8))
    EXPECT_EQ (fm.modulatorSlot, 71); // floor(12 log2(500 / 8))
    fm.setFrequency (100.0);
    EXPECT_EQ (fm.modulatorFrequency, 250.0);
    EXPECT_EQ (fm.deviation, 300.0);
    EXPECT_EQ (fm.modulatorSlot, 59);

    struct Case
    {
        double index, carrierPhase, modulatorPhase, carrierAfter, modulatorAfter;
    };
    // At a quarter turn the modulator reads about +1, at three quarters about -1.
    const double quarter = 0.25 * twoPi, threeQuarters = 0.75 * twoPi;
    const Case cases[] = {
        {3.0, 1.0, quarter, 1.0, quarter},                           // plain step
        {3.0, twoPi - 0.01, quarter, twoPi - 0.01 - twoPi, quarter}, // over 2 pi: back by 2 pi
        {100.0, 0.01, threeQuarters, 0.01 + twoPi, threeQuarters},   // below 0: on by 2 pi
        {3.0, 1.0, twoPi - 1e-4, 1.0, twoPi - 1e-4 - twoPi},         // the modulator wraps over 2 pi
    };
    for (const Case& c : cases)
    {
        fm.configure (sine, sine, 2.5, c.index, 100.0, 0.0, 48000.0);
        fm.carrierPhase = c.carrierPhase;
        fm.modulatorPhase = c.modulatorPhase;
        const double m = sine->read (fm.modulatorSlot, c.modulatorPhase);
        const double carrier = sine->read (fm.carrierSlot, c.carrierPhase);
        const double step = twoPi * (100.0 + 100.0 * c.index * m) / 48000.0;
        FmPair blockFm = fm;
        EXPECT_EQ (fm.tick(), carrier);
        EXPECT_NEAR (fm.carrierPhase, c.carrierAfter + step, 1e-12) << c.index << " " << c.carrierPhase;
        EXPECT_NEAR (fm.modulatorPhase, c.modulatorAfter + twoPi * 250.0 / 48000.0, 1e-12);
        EXPECT_GE (fm.carrierPhase, 0.0);
        EXPECT_LE (fm.carrierPhase, twoPi);
        // The block rendering steps the same way.
        double out = 0.0, phases = 0.0, work = 0.0;
        blockFm.renderBlock (&out, 1, &phases, &work, voiceKernels());
        EXPECT_EQ (out, carrier);
        EXPECT_EQ (blockFm.carrierPhase, fm.carrierPhase);
        EXPECT_EQ (blockFm.modulatorPhase, fm.modulatorPhase);
    }
}

// The voices' brightness low-pass as a filter: unity at DC, its Q (0.7 dB) at the corner, nothing at
// Nyquist, and a corner held below 0.45 fs.
TEST (Biquad, CookbookLowpassResponse)
{
    const auto gainAt = [] (const Biquad& b, double hz, double rate)
    {
        const std::complex<double> z = std::polar (1.0, -2.0 * std::numbers::pi * hz / rate);
        return std::abs ((b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z));
    };
    for (const double cutoff : {400.0, 2529.8, 16000.0})
    {
        Biquad b;
        b.setLowpass (cutoff, 0.7, 44100.0);
        EXPECT_NEAR (gainAt (b, 0.0, 44100.0), 1.0, 1e-12) << cutoff;
        EXPECT_NEAR (gainAt (b, cutoff, 44100.0), std::pow (10.0, 0.7 / 20.0), 1e-9) << cutoff;
        EXPECT_LT (gainAt (b, 22050.0, 44100.0), 1e-12) << cutoff;
        if (4.0 * cutoff < 22050.0) // 12 dB per octave above the corner, or more
        {
            EXPECT_LT (gainAt (b, 4.0 * cutoff, 44100.0), 0.08) << cutoff;
        }

        // The section as it runs: a sine at the corner settles at Q times its amplitude.
        Biquad running = b;
        double peak = 0.0;
        for (int i = 0; i < 44100; ++i)
        {
            const double y = running.process (std::sin (2.0 * std::numbers::pi * cutoff * i / 44100.0));
            if (i > 22050)
                peak = std::max (peak, std::abs (y));
        }
        EXPECT_NEAR (peak, std::pow (10.0, 0.7 / 20.0), 2e-3) << cutoff;
    }
    Biquad high, limit;
    high.setLowpass (30000.0, 0.7, 44100.0);
    limit.setLowpass (0.45 * 44100.0, 0.7, 44100.0);
    EXPECT_EQ (high.b0, limit.b0);
    EXPECT_EQ (high.a1, limit.a1);
    EXPECT_EQ (high.a2, limit.a2);
}

TEST (VoiceKernels, AccumulateSumsAndKeepsThePeakAsStdMaxDoes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> level{1.0, -0.5, 2.0, 0.25, 1.0, 1.0, -1.0, 0.5, 3.0, 1.0, 0.75};
    struct Case
    {
        const char* name;
        std::vector<double> x;
        double peak;
    };
    const Case cases[] = {
        {"plain", {0.1, 0.9, -0.3, 0.2, -0.7, 0.05, 0.4, -0.6, 0.1, -0.2, 0.3}, 0.0},
        {"nan inside", {0.1, nan, -0.3, 0.2, -nan, 0.05, 0.4, -0.6, nan, -0.2, 0.3}, 0.0},
        {"nan peak", {0.1, 0.9, -0.3, 0.2, -0.7, 0.05, 0.4, -0.6, 0.1, -0.2, 0.3}, nan},
        {"zeros keep -0.0", {0.0, -0.0, 0.0, -0.0, 0.0, 0.0, -0.0, 0.0, -0.0, 0.0, 0.0}, -0.0},
        {"larger peak", {0.1, 0.9, -0.3, 0.2, -0.7, 0.05, 0.4, -0.6, 0.1, -0.2, 0.3}, 5.0},
    };
    const auto bits = [] (double v) { return std::bit_cast<std::uint64_t> (v); };
    for (const auto& c : cases)
        for (std::size_t n = 0; n <= c.x.size(); ++n)
        {
            std::vector<double> left (n, 0.125), right (n, -0.25), wantLeft = left, wantRight = right;
            double want = c.peak;
            for (std::size_t j = 0; j < n; ++j)
            {
                const double v = level[j] * c.x[j];
                wantLeft[j] += v * 0.6;
                wantRight[j] += v * 0.8;
                want = std::max (want, std::abs (v));
            }
            const double got =
                voiceKernels().accumulate (left.data(), right.data(), level.data(), c.x.data(), n, 0.6, 0.8, c.peak);
            EXPECT_EQ (bits (got), bits (want)) << c.name << ", " << n << " samples";
            for (std::size_t j = 0; j < n; ++j)
            {
                EXPECT_EQ (bits (left[j]), bits (wantLeft[j])) << c.name << " left " << j;
                EXPECT_EQ (bits (right[j]), bits (wantRight[j])) << c.name << " right " << j;
            }
        }
}

TEST (PinkNoise, ReproducibleAndContinuesTheGenerator)
{
    // The first samples from state 1: xorshift64* into the refined pink filter, which starts at zero.
    std::uint64_t one = 1;
    const auto start = makePinkNoise (4, one);
    const double firstSamples[] = {-0.0794211769079891, 0.015243849106575589, 0.08661678338169308,
                                   -0.025546859360095087};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ (start[i], firstSamples[i]) << i;
    EXPECT_EQ (one, 0x200340a005480e81u);

    std::uint64_t a = 1, b = 1;
    const auto first = makePinkNoise (4096, a);
    const auto again = makePinkNoise (4096, b);
    EXPECT_EQ (first, again);
    EXPECT_EQ (a, b);
    const auto second = makePinkNoise (4096, a);
    EXPECT_NE (first, second);

    double mean = 0.0, peak = 0.0;
    for (const double v : first)
    {
        mean += v;
        peak = std::max (peak, std::abs (v));
    }
    EXPECT_LT (std::abs (mean / 4096.0), 0.1);
    EXPECT_LT (peak, 1.5);
    EXPECT_GT (peak, 0.1);
}
} // namespace solvane
