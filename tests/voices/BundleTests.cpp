#include "engine/wavetables/WaveTableBundle.h"

#include <gtest/gtest.h>

#include <numbers>
#include <thread>
#include <vector>

namespace solvane
{
TEST (WaveTableBundle, HoldsEverySetTheRecipesAskFor)
{
    const auto bundle = getWaveTableBundle (48000.0);
    ASSERT_NE (bundle, nullptr);
    EXPECT_EQ (bundle->sampleRate, 48000.0);
    EXPECT_EQ (bundle->waveSets.size(), 27u);
    EXPECT_EQ (bundle->customSets.size(), 24u);

    const auto& saw = bundle->waveSets.at ("sawtooth");
    EXPECT_EQ (saw.phaseGains.size(), 27u);
    EXPECT_DOUBLE_EQ (saw.phaseGain (0.0), 1.0);
    EXPECT_DOUBLE_EQ (saw.phaseGain (1.234), 1.0); // not requested
    // A saw shifted by half a period peaks like the unshifted one.
    EXPECT_NEAR (saw.phaseGain (std::numbers::pi), 1.0, 1e-9);
    // A third of a period either way: the ratio of the shifted and the unshifted wave's scales.
    EXPECT_NEAR (saw.phaseGain (2.0 * std::numbers::pi / 3.0), 1.07633717992, 1e-10);
    EXPECT_NEAR (saw.phaseGain (4.0 * std::numbers::pi / 3.0), 1.07633717992, 1e-10);
    // Three and four unison offsets; phase 0 is never listed.
    EXPECT_EQ (bundle->waveSets.at ("square13").phaseGains.size(), 5u);

    const auto& recipes = speciesRecipes();
    for (std::size_t row = 0; row < recipes.size(); ++row)
    {
        const auto [primary, secondary] = bundle->recipeSets[row];
        switch (recipes[row].kind)
        {
            case RecipeKind::unison:
                EXPECT_EQ (primary, &bundle->waveSets.at (std::string (recipes[row].waveSpec)));
                EXPECT_EQ (secondary, nullptr);
                break;
            case RecipeKind::fm:
                EXPECT_EQ (primary, &bundle->waveSets.at (std::string (recipes[row].carrierSpec)));
                EXPECT_EQ (secondary, &bundle->waveSets.at (std::string (recipes[row].modulatorSpec)));
                break;
            case RecipeKind::pulse: EXPECT_EQ (primary, &saw); break;
            case RecipeKind::partials:
                EXPECT_EQ (primary, &bundle->customSets.at (partialsWaveKey (recipes[row])));
                break;
            case RecipeKind::string:
                EXPECT_EQ (primary, nullptr);
                EXPECT_EQ (secondary, nullptr);
                break;
        }
    }
}

TEST (WaveTableBundle, OneBundlePerExactRateWhileAnyoneHoldsIt)
{
    const auto a = getWaveTableBundle (48000.0);
    const auto b = getWaveTableBundle (48000.0);
    EXPECT_EQ (a, b);

    auto c = getWaveTableBundle (44100.0);
    EXPECT_NE (c, a);
    const auto d = getWaveTableBundle (44100.0001);
    EXPECT_NE (d, c);
    EXPECT_EQ (d->sampleRate, 44100.0001);

    // Once the last holder lets go, the next lookup builds afresh in place of the expired entry.
    std::weak_ptr<const WaveTableBundle> watch = c;
    c.reset();
    EXPECT_TRUE (watch.expired());
    const auto e = getWaveTableBundle (44100.0);
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->sampleRate, 44100.0);
    EXPECT_EQ (getWaveTableBundle (44100.0), e);
    EXPECT_EQ (a->sampleRate, 48000.0); // the other rate's bundle is untouched
}

TEST (WaveTableBundle, ConcurrentFirstUseSharesOneBuild)
{
    constexpr double rate = 32000.0;
    std::vector<std::shared_ptr<const WaveTableBundle>> results (6);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back ([&result] { result = getWaveTableBundle (rate); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ (result, results.front());
    EXPECT_EQ (results.front()->sampleRate, rate);
}
} // namespace solvane
