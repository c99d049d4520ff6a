/*
 * Builds the wave tables that the recipes need at one sample rate and shares the result across the
 * process. build() first walks the recipes, gathering the distinct phases wanted per wave spec and
 * building partials waves on the spot. It then builds one set per spec at phase 0, adds gain
 * ratios for the shifted phases, and last points each recipe row at its sets. getWaveTableBundle()
 * finishes build() under a lock before handing out a const pointer, so holders see only complete
 * tables.
 */
#include "engine/wavetables/WaveTableBundle.h"

#include <algorithm>
#include <mutex>
#include <numbers>
#include <vector>

namespace solvane
{
namespace
{
    using PhaseRequests = std::map<std::string, std::vector<double>>;

    // An empty spec asks for nothing, and a phase already listed is dropped by exact comparison.
    void requestWavePhase (PhaseRequests& requests, std::string_view spec, double phase)
    {
        if (spec.empty())
            return;
        auto& phases = requests[std::string (spec)];
        if (std::find (phases.begin(), phases.end(), phase) == phases.end())
            phases.push_back (phase);
    }

    // The returned pointer is kept in recipeSets; std::map does not move its elements on
    // insertion, so it stays valid while the set remains in the map.
    const WaveTableSet* findSet (const std::map<std::string, WaveTableSet>& sets, std::string_view key)
    {
        const auto found = sets.find (std::string (key));
        return found != sets.end() ? &found->second : nullptr;
    }

    double clampedPulseWidth (const SpeciesRecipe& recipe) noexcept
    {
        return std::clamp (recipe.pulseWidth, 0.0, 0.5);
    }
} // namespace

void WaveTableBundle::build (double rate)
{
    const auto& recipes = speciesRecipes();
    PhaseRequests requests;

    for (const auto& recipe : recipes)
    {
        switch (recipe.kind)
        {
            case RecipeKind::unison:
            {
                const int count = std::clamp (recipe.unisonCount, 1, 4);
                // The phases are spread evenly over the period: a count of 4 asks for 0, pi / 2,
                // pi and 3 pi / 2.
                for (int i = 0; i < count; ++i)
                    requestWavePhase (requests, recipe.waveSpec, 2.0 * std::numbers::pi * i / count);
                break;
            }
            case RecipeKind::fm:
                requestWavePhase (requests, recipe.carrierSpec, 0.0);
                requestWavePhase (requests, recipe.modulatorSpec, 0.0);
                break;
            case RecipeKind::pulse:
                requestWavePhase (requests, "sawtooth", 0.0);
                // The width becomes a phase in radians: 0.25 gives 90 degrees, so pi / 2. A width
                // of 0 gives phase 0, which is already listed.
                requestWavePhase (requests, "sawtooth", clampedPulseWidth (recipe) * 360.0 * std::numbers::pi / 180.0);
                break;
            case RecipeKind::partials:
            {
                auto key = partialsWaveKey (recipe);
                // Rows with the same motif and colour share one set, made from the partials of the
                // first such row.
                if (customSets.count (key) != 0)
                    break;
                const auto count = static_cast<std::size_t> (std::clamp (recipe.partialCount, 0, maxRecipePartials));
                const auto wave = PeriodicWave::fromSinePartials (recipe.partials.data(), count);
                customSets[std::move (key)].build (wave, rate);
                break;
            }
            case RecipeKind::string:
                break;
        }
    }

    for (const auto& [spec, phases] : requests)
    {
        auto& set = waveSets[spec];
        // Must come before the gains are added, because this call clears phaseGains and sets the
        // scale read next.
        set.build (PeriodicWave (spec, 0.0), rate);
        const double baseScale = set.normalizationScale;
        for (const double phase : phases)
        {
            // No entry is needed here, since phaseGain() returns 1 when nothing matches.
            if (phase == 0.0)
                continue;
            // A shifted wave peaks differently; reading the phase-0 tables with this gain matches it.
            const double shiftedScale = PeriodicWave (spec, phase).normalizationScale;
            set.phaseGains.emplace_back (phase, baseScale > 0.0 ? shiftedScale / baseScale : 1.0);
        }
    }

    // Runs after both maps are filled, since findSet() gives null for a set that is not there yet.
    for (std::size_t row = 0; row < recipes.size(); ++row)
    {
        const auto& recipe = recipes[row];
        switch (recipe.kind)
        {
            case RecipeKind::unison: recipeSets[row] = { findSet (waveSets, recipe.waveSpec), nullptr }; break;
            case RecipeKind::fm:
                recipeSets[row] = { findSet (waveSets, recipe.carrierSpec), findSet (waveSets, recipe.modulatorSpec) };
                break;
            case RecipeKind::pulse: recipeSets[row] = { findSet (waveSets, "sawtooth"), nullptr }; break;
            case RecipeKind::partials: recipeSets[row] = { findSet (customSets, partialsWaveKey (recipe)), nullptr }; break;
            case RecipeKind::string: recipeSets[row] = { nullptr, nullptr }; break;
        }
    }

    sampleRate = rate;
}

std::size_t WaveTableBundle::memoryBytes() const noexcept
{
    std::size_t bytes = sizeof (*this);
    // The overhead of the map nodes is not counted; recipeSets is already inside sizeof (*this).
    for (const auto* sets : { &waveSets, &customSets })
        for (const auto& [key, set] : *sets)
            bytes += key.capacity() + set.memoryBytes();
    return bytes;
}

std::shared_ptr<const WaveTableBundle> getWaveTableBundle (double sampleRate)
{
    // Created on first use, lives until the module unloads. Rates are compared exactly. Expired
    // entries stay until the next lookup at their rate replaces them.
    static std::mutex mutex;
    static std::map<double, std::weak_ptr<const WaveTableBundle>> cache;

    // Held for the whole lookup and build, so a second caller at the same rate waits for the first
    // build instead of starting its own.
    const std::lock_guard lock (mutex);
    if (const auto found = cache.find (sampleRate); found != cache.end())
        if (auto live = found->second.lock())
            return live;

    auto bundle = std::make_shared<WaveTableBundle>();
    bundle->build (sampleRate);
    std::shared_ptr<const WaveTableBundle> shared = std::move (bundle);
    cache[sampleRate] = shared;
    return shared;
}
} // namespace solvane
