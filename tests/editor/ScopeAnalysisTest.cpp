// The scope's picture from the processor's ring: band edges per rate, the trigger, the smoothed spectrum,
// and what a sample that is not a number does to them.

#include "EditorTestSupport.h"

#include "editor/ScopeAnalysis.h"

#include <cmath>
#include <limits>

using namespace solvane;
using namespace solvane::test;

namespace
{
// Writes samples into the ring as the audio thread does, the newest last.
void fill (ScopeBuffer& scope, const std::function<float (std::size_t)>& sample, std::size_t count = scopeRingSize)
{
    auto w = scope.scopeWriteIndex.load();
    for (std::size_t i = 0; i < count; ++i)
    {
        scope.scopeRing[w].store (sample (i));
        w = (w + 1) & (scopeRingSize - 1);
    }
    scope.scopeWriteIndex.store (w);
}

float sine (std::size_t i, double frequency, double rate, double amplitude = 1.0)
{
    return (float)(amplitude * std::sin (2.0 * M_PI * frequency * (double)i / rate));
}

struct Picture
{
    ScopeWave wave{};
    ScopeBars bars{};
};

Picture analyse (ScopeBuffer& scope, int calls = 1)
{
    Picture p;
    for (int i = 0; i < calls; ++i)
        analyseScope (scope, p.wave, p.bars);
    return p;
}
} // namespace

TEST (ScopeAnalysis, BandEdgesFollowTheRate)
{
    using Edge = std::pair<std::uint64_t, std::uint64_t>;
    struct Case
    {
        double rate;
        std::vector<std::pair<int, Edge>> bands;
    };
    const Case cases[] = {
        {48000.0, {{0, {2, 3}}, {14, {26, 32}}, {16, {38, 46}}, {21, {93, 113}}, {31, {570, 683}}}},
        {44100.0, {{0, {2, 3}}, {31, {620, 744}}}},
        {96000.0, {{0, {1, 2}}, {31, {285, 342}}}},
        {1000.0, {{0, {102, 123}}, {12, {890, 1024}}, {13, {1066, 1024}}, {31, {27363, 1024}}}}, // 13..31 empty
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig (c.rate);
        auto& scope = rig->getScopeBuffer();
        analyse (scope);
        for (const auto& [band, edge] : c.bands)
            EXPECT_EQ (scope.scopeBandEdges[(std::size_t)band], edge) << c.rate << " Hz, band " << band;
        // Neighbouring bands share their boundary bin; none ends past the Nyquist bin.
        for (std::size_t b = 1; b < scopeBarCount; ++b)
            EXPECT_LE (scope.scopeBandEdges[b].second, 1024u);
    }
}

TEST (ScopeAnalysis, AFullScaleSineOnABinSettlesNearPointEightZeroSix)
{
    ProcessorRig rig (48000.0);
    auto& scope = rig->getScopeBuffer();
    const double f = 1007.8125; // bin 43 at 48 kHz
    fill (scope, [f] (std::size_t i) { return sine (i, f, 48000.0); });
    const auto p = analyse (scope, 12);

    EXPECT_NEAR (p.bars[16], 0.806, 0.003);
    for (std::size_t b = 0; b < scopeBarCount; ++b)
        EXPECT_TRUE ((b >= 14 && b <= 18) || p.bars[b] < p.bars[16]) << b; // the sine's band stands out

    // The waveform starts at a rising zero crossing and shows about 10.75 periods.
    EXPECT_GT (p.wave[0], 0.0f);
    EXPECT_LT (p.wave[0], 0.14f); // one step of the sine past zero
    EXPECT_GT (p.wave[1], p.wave[0]);
    int rises = 0;
    for (std::size_t k = 1; k < scopeWavePoints; ++k)
        rises += (p.wave[k - 1] <= 0.0f && p.wave[k] > 0.0f) ? 1 : 0;
    EXPECT_EQ (rises, 10);

    // A tenth of the amplitude reads about 20 dB lower.
    fill (scope, [f] (std::size_t i) { return sine (i, f, 48000.0, 0.1); });
    EXPECT_NEAR (analyse (scope, 30).bars[16], 0.52, 0.01);
}

TEST (ScopeAnalysis, TriggerOnTheFirstRisingZeroCrossing)
{
    struct Case
    {
        std::vector<float> start; // the oldest of the newest 1,024 samples
        float fill;
        std::size_t trigger;
    };
    const Case cases[] = {
        {{-0.5f, 0.25f}, 0.5f, 1}, // at index 1
        {{0.0f, 0.25f}, 0.5f, 1},  // exactly 0 then positive counts
        {{0.5f, 0.4f, -0.1f, -0.2f, 0.3f}, 0.3f, 4},
        {{0.5f}, 0.5f, 0}, // never crosses: the oldest sample leads
        {{-0.5f}, -0.5f, 0},
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig;
        auto& scope = rig->getScopeBuffer();
        fill (scope,
              [&c] (std::size_t i)
              {
                  const auto j = i - (scopeRingSize - 1024);
                  return i >= scopeRingSize - 1024 && j < c.start.size() ? c.start[j] : c.fill;
              });
        const auto p = analyse (scope);
        const auto expectedFirst = c.trigger < c.start.size() ? c.start[c.trigger] : c.fill;
        EXPECT_EQ (p.wave[0], expectedFirst) << c.trigger;
    }

    // Silence: a flat line and no bars once the smoothing has decayed.
    ProcessorRig rig;
    const auto p = analyse (rig->getScopeBuffer());
    for (const float v : p.wave)
        EXPECT_EQ (v, 0.0f);
    for (const float v : p.bars)
        EXPECT_EQ (v, 0.0f);
}

TEST (ScopeAnalysis, SpectrumOutlivesTheEditorButNotAPrepare)
{
    ProcessorRig rig (48000.0);
    auto& scope = rig->getScopeBuffer();
    fill (scope, [] (std::size_t i) { return sine (i, 1007.8125, 48000.0); });
    analyse (scope, 12);

    // Silence: the bars fall by about 6 dB a call, from where they were.
    fill (scope, [] (std::size_t) { return 0.0f; });
    const auto falling = analyse (scope);
    EXPECT_NEAR (falling.bars[16], 0.806 - 6.02 / 70.0, 0.005);

    // A prepare at another rate starts from a zero spectrum with that rate's bands.
    rig->prepareToPlay (96000.0, 512);
    const auto fresh = analyse (scope);
    EXPECT_EQ (fresh.bars[16], 0.0f);
    EXPECT_EQ (scope.scopeBandEdges[0], (std::pair<std::uint64_t, std::uint64_t> (1, 2)));
}

TEST (ScopeAnalysis, ASampleThatIsNotANumberPoisonsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {nan, inf, -inf})
    {
        ProcessorRig rig (48000.0);
        auto& scope = rig->getScopeBuffer();
        // The one sample every waveform shows: the 512th of the newest 1,024.
        fill (scope,
              [bad] (std::size_t i) { return i == scopeRingSize - 1024 + 511 ? bad : sine (i, 1007.8125, 48000.0); });
        const auto withBad = analyse (scope, 12);
        for (const float b : withBad.bars)
        {
            EXPECT_TRUE (std::isfinite (b));
            EXPECT_GE (b, 0.0f);
            EXPECT_LE (b, 1.0f);
        }
        EXPECT_NEAR (withBad.bars[16], 0.806, 0.01); // the rest of the picture is still there

        // The waveform shows it clamped (a NaN at the top).
        bool shown = false;
        for (const float v : withBad.wave)
            shown = shown || (std::isnan (bad) ? v == 1.0f : v == (bad > 0 ? 1.0f : -1.0f));
        EXPECT_TRUE (shown);

        // Once it has passed, the spectrum is what it would have been without it.
        fill (scope, [] (std::size_t i) { return sine (i, 1007.8125, 48000.0); });
        const auto after = analyse (scope, 20);
        ProcessorRig clean (48000.0);
        fill (clean->getScopeBuffer(), [] (std::size_t i) { return sine (i, 1007.8125, 48000.0); });
        const auto reference = analyse (clean->getScopeBuffer(), 20);
        for (std::size_t b = 0; b < scopeBarCount; ++b)
            EXPECT_NEAR (after.bars[b], reference.bars[b], 1e-4) << b;
    }
}

TEST (ScopeAnalysis, TheWindowIsTheSymmetricBlackman)
{
    const auto& w = scopeWindow();
    EXPECT_EQ (&w, &scopeWindow()); // built once
    EXPECT_NEAR (w[0], 0.0, 1e-15);
    EXPECT_NEAR (w[2047], 0.0, 1e-15);
    for (std::size_t n = 0; n < 1024; ++n)
        EXPECT_NEAR (w[n], w[2047 - n], 1e-12);
    EXPECT_NEAR (w[1023], 1.0, 1e-5);
}
