#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>
#include <set>
#include <vector>

namespace solvane
{
namespace
{
    constexpr double rate = 44100.0;
    constexpr double hold = 0.4677351412871982;

    // Renders previews until neither plays; returns the samples rendered.
    int renderPreviewsToEnd (SynthEngine& engine, std::vector<double>* left = nullptr)
    {
        std::vector<double> l (64), r (64);
        int samples = 0;
        while (engine.previewVoices[0].playing || engine.previewVoices[1].playing)
        {
            engine.renderPreviewVoices (l.data(), r.data(), 1);
            if (left != nullptr)
                left->push_back (l[0]);
            ++samples;
            if (samples > 10 * 44100)
                break;
        }
        return samples;
    }
} // namespace

TEST (Previews, PlayTheSpeciesAtMiddleCWithAFixedEnvelope)
{
    auto engine = test::preparedEngine();
    engine->auditionSpecies (normalMotif, 7, 0.0);
    const auto& v = engine->previewVoices[0];
    EXPECT_TRUE (v.playing);
    EXPECT_EQ (v.cellId, 31249);
    EXPECT_EQ (engine->nextPreview, 1u);
    EXPECT_DOUBLE_EQ (v.previewAttack, 0.02); // colour factor 0.4
    for (int i = 0; i < v.unison.count; ++i)
    {
        EXPECT_DOUBLE_EQ (v.unison.oscillators[static_cast<std::size_t> (i)].phase, 0.0);
    }
    EXPECT_NEAR (1200.0 * std::log2 (v.unison.oscillators[1].frequency / 261.63), 0.0, 1e-9); // the middle of three
    EXPECT_DOUBLE_EQ (v.previewPanLeft, std::cos (std::numbers::pi / 4.0));

    // Rises to -6.6 dB over its attack, falls to nothing at 1.5 s.
    auto copy = v;
    for (const auto& [t, level] : { std::pair { 0.0, 1e-5 }, std::pair { 0.01, (1e-5 + hold) / 2.0 }, std::pair { 0.02, hold },
                                    std::pair { 0.76, (hold + 1e-5) / 2.0 }, std::pair { 1.5, 0.0 } })
    {
        copy.previewTime = t;
        EXPECT_NEAR (previewLevel (copy), level, 1e-9) << t;
    }
    EXPECT_NEAR (test::toDb (hold), -6.6, 1e-9);

    std::vector<double> out;
    const int samples = renderPreviewsToEnd (*engine, &out);
    EXPECT_NEAR (samples, 1.5 * rate, 2.0);
    double peak = 0.0;
    for (const double x : out)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.05);
}

TEST (Previews, StringsHoldForThreePointSixSeconds)
{
    auto engine = test::preparedEngine();
    engine->auditionSpecies (motifRibbon, 2, -1.0);
    const auto& v = engine->previewVoices[0];
    EXPECT_TRUE (v.isString);
    EXPECT_EQ (v.string.sampleCounter, 0u);
    EXPECT_DOUBLE_EQ (v.previewPanLeft, 1.0);
    auto copy = v;
    for (const auto& [t, level] : { std::pair { 0.0, hold }, std::pair { 3.59, hold }, std::pair { 3.8, (hold + 1e-5) / 2.0 },
                                    std::pair { 4.001, 0.0 } })
    {
        copy.previewTime = t;
        EXPECT_NEAR (previewLevel (copy), level, 1e-9) << t;
    }
    EXPECT_NEAR (renderPreviewsToEnd (*engine), 4.0 * rate, 2.0);
}

TEST (Previews, ANewPreviewFadesTheOldOneAndAlternates)
{
    auto engine = test::preparedEngine();
    std::vector<double> l (4410), r (4410);
    engine->auditionSpecies (motifHeart, 2, 0.5);
    engine->renderPreviewVoices (l.data(), r.data(), 4410);
    const double levelThen = previewLevel (engine->previewVoices[0]);

    engine->auditionSpecies (motifBell, 1, -0.5);
    EXPECT_EQ (engine->previewVoices[0].previewReleaseStart, engine->previewVoices[0].previewTime);
    EXPECT_DOUBLE_EQ (engine->previewVoices[0].previewReleaseLevel, levelThen);
    EXPECT_TRUE (engine->previewVoices[1].playing);
    EXPECT_EQ (engine->previewVoices[1].motif, motifBell);

    // The replaced preview is gone 80 ms later; the new one plays on.
    engine->renderPreviewVoices (l.data(), r.data(), 3520);
    EXPECT_TRUE (engine->previewVoices[0].playing);
    engine->renderPreviewVoices (l.data(), r.data(), 20);
    EXPECT_FALSE (engine->previewVoices[0].playing);
    EXPECT_TRUE (engine->previewVoices[1].playing);

    // A third preview takes the first voice again and fades the second.
    engine->auditionSpecies (motifStar, 0, 0.0);
    EXPECT_EQ (engine->previewVoices[0].motif, motifStar);
    EXPECT_GE (engine->previewVoices[1].previewReleaseStart, 0.0);
    EXPECT_TRUE (engine->hasActivePreviewsOrPings());

    engine->reset();
    EXPECT_FALSE (engine->hasActivePreviewsOrPings());
    EXPECT_EQ (engine->nextPreview, 0u);
}

TEST (Pings, IntervalsSpacingAndCap)
{
    auto engine = test::preparedEngine();
    engine->targetFrequency = 220.0;
    std::vector<double> l (4096, 0.0), r (4096, 0.0);

    // Triggers 50 ms apart give one ping; 60 ms apart give two.
    engine->triggerPing();
    engine->renderPings (l.data(), r.data(), 2205);
    engine->triggerPing();
    EXPECT_EQ (engine->nextPing, 1u);
    engine->renderPings (l.data(), r.data(), 441);
    engine->triggerPing();
    EXPECT_EQ (engine->nextPing, 2u);

    // The amplitude trails the envelope by a sample: a fresh ping's first sample is silent.
    auto fresh = test::preparedEngine();
    std::vector<double> one (2, 0.0), two (2, 0.0);
    fresh->triggerPing();
    fresh->renderPings (one.data(), two.data(), 2);
    EXPECT_EQ (one[0], 0.0);
    EXPECT_NE (one[1], 0.0);

    // Triggered every 512-sample block for two seconds: one ping per 60 ms or more, whole blocks apart.
    auto spaced = test::preparedEngine();
    spaced->targetFrequency = 220.0;
    std::set<double> frequencies;
    int pings = 0;
    for (int block = 0; block < 2 * 44100 / 512; ++block)
    {
        const auto before = spaced->nextPing;
        spaced->triggerPing();
        if (spaced->nextPing != before)
        {
            ++pings;
            frequencies.insert (spaced->pings[static_cast<std::size_t> (before)].frequency);
        }
        spaced->renderPings (l.data(), r.data(), 512);
    }
    EXPECT_EQ (pings, (2 * 44100 / 512 + 5) / 6); // every sixth block: 6 x 512 samples is the first >= 60 ms
    for (const double f : frequencies)
    {
        bool known = false;
        for (const int semitones : { 0, 7, 12, 19, 24 })
            known = known || std::abs (f - 220.0 * std::pow (2.0, semitones / 12.0)) < 1e-9;
        EXPECT_TRUE (known) << f;
    }
    EXPECT_GE (frequencies.size(), 2u);

    // At a 4 kHz note every interval above the fifth is capped where 3.5 times the carrier meets
    // 0.45 fs: 24 semitones (16 kHz) plays at 5,670 Hz.
    auto high = test::preparedEngine();
    high->targetFrequency = 4000.0;
    for (int i = 0; i < 40; ++i)
    {
        high->triggerPing();
        const double f = high->pings[static_cast<std::size_t> ((high->nextPing + 31) % 32)].frequency;
        EXPECT_TRUE (f == 4000.0 || f == 5670.0) << f;
        high->renderPings (l.data(), r.data(), 4096);
    }

    // Every ping ends within about 1.1 s.
    auto ending = test::preparedEngine();
    ending->triggerPing();
    for (int i = 0; i < 49 && ending->pings[0].active; ++i)
        ending->renderPings (l.data(), r.data(), 1024);
    EXPECT_FALSE (ending->pings[0].active);
    EXPECT_GT (ending->pings[0].age, 1.0);
}

TEST (Pings, EnvelopesAndRandomDraws)
{
    Ping p;
    p.age = 0.01;
    EXPECT_DOUBLE_EQ (pingAmplitude (p), 0.5);
    p.age = 0.02;
    EXPECT_DOUBLE_EQ (pingAmplitude (p), 1.0);
    p.age = 0.0005;
    EXPECT_DOUBLE_EQ (pingPitchEnvelope (p), 0.5);
    p.age = 0.101;
    EXPECT_NEAR (pingPitchEnvelope (p), std::exp (-4.6), 1e-12);

    // The release continues the same pitch curve.
    p.released = true;
    p.releaseAge = 0.05;
    p.releaseLevel = 0.4;
    p.age = 0.101;
    EXPECT_NEAR (pingPitchEnvelope (p), std::exp (-4.6), 1e-12);
    EXPECT_NEAR (pingAmplitude (p), 0.4 * std::exp (-4.6 * 0.051 / 0.9), 1e-12);
    p.age = 0.96;
    EXPECT_EQ (pingAmplitude (p), 0.0);

    // Five mulberry32 rows, row k redrawn every 2^k calls; the same state replays the same draws.
    std::uint32_t state = 1;
    PingRandom random;
    random.seed (state);
    std::uint32_t check = 1;
    std::array<double, 5> rows {};
    for (auto& row : rows)
        row = PingRandom::draw (check);
    EXPECT_EQ (random.rows, rows);
    for (std::uint64_t call = 1; call <= 16; ++call)
    {
        rows[0] = PingRandom::draw (check);
        for (std::size_t k = 1; k < 5; ++k)
            if (call % (1u << k) == 0)
                rows[k] = PingRandom::draw (check);
        EXPECT_DOUBLE_EQ (random.next (state), (rows[0] + rows[1] + rows[2] + rows[3] + rows[4]) / 5.0);
    }
    EXPECT_EQ (state, check);

    // The mean of five rows favours the middle intervals, yet every interval occurs.
    std::array<int, 5> histogram {};
    for (int i = 0; i < 2000; ++i)
        ++histogram[static_cast<std::size_t> (std::min (4.0, std::floor (5.0 * random.next (state))))];
    EXPECT_GT (histogram[2], histogram[1] + histogram[3]);
    EXPECT_GT (histogram[1], 10 * histogram[0]);
    EXPECT_GT (histogram[3], 10 * histogram[4]);
    EXPECT_GT (histogram[0], 0);
    EXPECT_GT (histogram[4], 0);

    // mulberry32 from state 1 starts with its published first value.
    std::uint32_t s = 1;
    EXPECT_EQ (static_cast<std::uint32_t> (PingRandom::draw (s) * 4294967296.0), 2693262067u);
}
} // namespace solvane
