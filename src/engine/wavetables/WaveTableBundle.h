#pragma once

#include "engine/wavetables/SpeciesRecipe.h"
#include "engine/wavetables/WaveTableSet.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace solvane
{
// The wave tables of every recipe at one sample rate. Immutable once built; shared by pointer
// between every engine of every instance running at that rate.
struct WaveTableBundle
{
    using SetPair = std::pair<const WaveTableSet*, const WaveTableSet*>; // (primary, secondary)

    std::map<std::string, WaveTableSet> waveSets;   // by wave spec, built at phase 0
    std::map<std::string, WaveTableSet> customSets; // partials waves, by motif '|' colour hex
    std::array<SetPair, speciesRecipeCount> recipeSets {}; // by recipe row; either may be null
    double sampleRate = 0.0;

    WaveTableBundle() = default;
    // recipeSets point into the maps: a copy would point into the original.
    WaveTableBundle (const WaveTableBundle&) = delete;
    WaveTableBundle& operator= (const WaveTableBundle&) = delete;

    // Builds every set the recipe table asks for. Throws std::bad_alloc when memory runs out.
    void build (double sampleRate);

    std::size_t memoryBytes() const noexcept;
};

// The bundle for exactly this rate from the process-wide cache, built on first use (or when every
// earlier holder has let it go). Thread-safe: concurrent callers at one rate share one build. The
// cache keeps only weak references, so the last engine holding a bundle frees it. Throws
// std::bad_alloc when a build runs out of memory; nothing is cached then.
std::shared_ptr<const WaveTableBundle> getWaveTableBundle (double sampleRate);
} // namespace solvane
