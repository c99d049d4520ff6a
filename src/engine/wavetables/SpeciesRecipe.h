#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace solvane
{
// How a recipe makes its sound.
enum class RecipeKind : std::int32_t
{
    unison = 0,   // 1 to 4 detuned table oscillators of one wave spec
    fm = 1,       // two-operator frequency modulation: carrier wave, modulator wave
    pulse = 2,    // difference of two sawtooth oscillators, the second delayed by the pulse width
    partials = 3, // one table oscillator of a wave made of sine partials
    string = 4    // two noise-excited delay-line strings
};

inline constexpr int speciesRecipeCount = 128;
inline constexpr int maxRecipePartials = 16;

// The timbre of one species. Fields a kind does not use are 0 or empty.
struct SpeciesRecipe
{
    std::string_view motifName; // "normal" or a motif name
    std::string_view colourHex;
    RecipeKind kind = RecipeKind::unison;
    double vibratoDepth = 0.0;
    double vibratoRateHz = 0.0;
    double levelTrimDb = 0.0;
    std::string_view waveSpec;       // unison
    std::int32_t unisonCount = 0;    // unison, 1..4
    double unisonSpreadCents = 0.0;  // unison, total spread
    std::int32_t partialCount = 0;   // partials, at most 16
    std::array<double, maxRecipePartials> partials {}; // partials: harmonic k at index k - 1
    double pulseWidth = 0.0;         // pulse, fraction of the period (used clamped to 0..0.5)
    std::string_view carrierSpec;    // FM
    std::string_view modulatorSpec;  // FM
    double fmRatio = 0.0;            // FM: modulator frequency / note frequency
    double fmIndex = 0.0;            // FM: peak deviation / note frequency
    double stringExciteCutoffHz = 0.0;
    double stringFeedback = 0.0;
    double stringExcitePeriods = 0.0;
};

// All 128 rows, in species-index order.
const std::array<SpeciesRecipe, speciesRecipeCount>& speciesRecipes() noexcept;

// The row of the table for a cell's species. A motif outside 0..14 counts as normal; the family is
// clamped to 0..3 and the shade to 0..1. The lookup index is built at compile time, so this is safe
// and allocation-free on any thread.
const SpeciesRecipe& recipeForSpecies (std::int32_t motif, std::int32_t colourFamily, std::int32_t colourShade) noexcept;

// The species index (row of the per-species tables) after the same clamping as recipeForSpecies.
int clampedSpeciesIndex (std::int32_t motif, std::int32_t colourFamily, std::int32_t colourShade) noexcept;

// Position of a recipe inside speciesRecipes().
int recipeRow (const SpeciesRecipe& recipe) noexcept;

// The key under which a partials recipe's own wave is kept: motif name, '|', colour hex.
std::string partialsWaveKey (const SpeciesRecipe& recipe);
} // namespace solvane
