/*
 * Checks the table of species recipes from three sides: that row numbers and species map onto each
 * other, that out-of-range species still find a row, and that sampled rows hold the expected
 * timbre values. Rows come in blocks of eight per motif, with the normal species first, and family
 * and shade choose the row within a block. The last test covers the separate attack and fold
 * values, some looked up by motif or colour and others by row.
 */
#include "dish/Species.h"
#include "engine/wavetables/SpeciesRecipe.h"
#include "engine/wavetables/SpeciesTables.h"

#include <gtest/gtest.h>

namespace solvane
{
TEST (SpeciesRecipes, EveryRowIsItsSpecies)
{
    const auto& recipes = speciesRecipes();
    for (int row = 0; row < speciesRecipeCount; ++row)
    {
        const auto species = speciesFromIndex (row);
        const auto& recipe = recipeForSpecies (species.motif, colourFamily (species.colour), colourShade (species.colour));
        // Compares addresses, not contents: the lookup must return a reference into the table
        // itself, so a copy or another row with equal values would fail.
        EXPECT_EQ (&recipe, &recipes[static_cast<std::size_t> (row)]);
        EXPECT_EQ (recipeRow (recipe), row);
        // The normal species has its own name constant because motifNames is indexed by motif.
        EXPECT_EQ (recipe.motifName, species.isNormal() ? normalSpeciesName : motifNames[static_cast<std::size_t> (species.motif)]);
        EXPECT_EQ (recipe.colourHex, colourHexTexts[static_cast<std::size_t> (species.colour)]);
    }
}

TEST (SpeciesRecipes, OutOfRangeSpeciesAreClampedBeforeTheLookup)
{
    struct Case
    {
        int motif, family, shade, row;
    };
    // The row is 8 * (motif + 1) + 2 * family + shade. An unknown motif falls back to the normal
    // block rather than to the nearest motif, so 1000 gives row 0, while family and shade clamp to
    // their nearest end: motif 3, family 9, shade 0 becomes 32 + 2 * 3 + 0 = 38.
    for (const Case c : { Case { -1, 0, 0, 0 }, Case { 15, 2, 1, 5 }, Case { -7, 3, 1, 7 }, Case { 1000, 0, 0, 0 },
                          Case { 3, 9, 0, 32 + 6 }, Case { 3, -2, 5, 32 + 1 }, Case { 14, 3, 1, 127 } })
    {
        EXPECT_EQ (recipeRow (recipeForSpecies (c.motif, c.family, c.shade)), c.row)
            << c.motif << " " << c.family << " " << c.shade;
        EXPECT_EQ (clampedSpeciesIndex (c.motif, c.family, c.shade), c.row);
    }
}

// Spot checks across every kind and every table of values.
TEST (SpeciesRecipes, RowsCarryTheirTimbre)
{
    const auto& r = speciesRecipes();
    // The digit in these names is the colour; the normal block comes first, so colour 1 is simply
    // row 1.
    const auto& normal1 = r[1];
    EXPECT_EQ (normal1.kind, RecipeKind::unison);
    EXPECT_EQ (normal1.waveSpec, "square13");
    EXPECT_EQ (normal1.unisonCount, 3);
    EXPECT_DOUBLE_EQ (normal1.unisonSpreadCents, 22.0);
    EXPECT_DOUBLE_EQ (normal1.levelTrimDb, 1.17);
    EXPECT_DOUBLE_EQ (normal1.vibratoRateHz, 12.0);

    const auto& bell1 = r[static_cast<std::size_t> (speciesIndex (motifBell, 1))];
    EXPECT_EQ (bell1.kind, RecipeKind::fm);
    EXPECT_EQ (bell1.carrierSpec, "sine");
    EXPECT_EQ (bell1.modulatorSpec, "square3");
    EXPECT_DOUBLE_EQ (bell1.fmRatio, 5.18701);
    EXPECT_DOUBLE_EQ (bell1.fmIndex, 14.00491);
    EXPECT_DOUBLE_EQ (bell1.levelTrimDb, -7.04);

    const auto& controller7 = r[static_cast<std::size_t> (speciesIndex (motifController, 7))];
    EXPECT_EQ (controller7.kind, RecipeKind::pulse);
    EXPECT_DOUBLE_EQ (controller7.pulseWidth, 0.277);
    EXPECT_DOUBLE_EQ (controller7.vibratoRateHz, 17.0);

    const auto& bolt7 = r[static_cast<std::size_t> (speciesIndex (motifBolt, 7))];
    EXPECT_EQ (bolt7.kind, RecipeKind::partials);
    EXPECT_EQ (bolt7.partialCount, 10);
    EXPECT_DOUBLE_EQ (bolt7.partials[0], 1.0);
    EXPECT_DOUBLE_EQ (bolt7.partials[3], 0.23326);
    EXPECT_DOUBLE_EQ (bolt7.partials[9], 0.05637);
    // Ten partials fill indices 0 to 9, so this is the first unused slot and must read zero.
    EXPECT_DOUBLE_EQ (bolt7.partials[10], 0.0);

    const auto& ribbon4 = r[static_cast<std::size_t> (speciesIndex (motifRibbon, 4))];
    EXPECT_EQ (ribbon4.kind, RecipeKind::string);
    EXPECT_DOUBLE_EQ (ribbon4.stringExciteCutoffHz, 7500.0);
    EXPECT_DOUBLE_EQ (ribbon4.stringFeedback, 0.98469);
    EXPECT_DOUBLE_EQ (ribbon4.stringExcitePeriods, 1.5);
    EXPECT_DOUBLE_EQ (ribbon4.levelTrimDb, 6.47);

    EXPECT_EQ (r[static_cast<std::size_t> (speciesIndex (motifMoon, 5))].waveSpec, "sawtooth3");
    EXPECT_EQ (r[static_cast<std::size_t> (speciesIndex (motifHeart, 7))].unisonCount, 4);

    // Indexed by the numeric value of RecipeKind, so reordering the enumerators would move the
    // counts. They add up to 4 * 24 + 32 = 128, which is sixteen blocks of eight.
    int kinds[5] {};
    for (const auto& recipe : r)
        ++kinds[static_cast<int> (recipe.kind)];
    EXPECT_EQ (kinds[0], 24);
    EXPECT_EQ (kinds[1], 24);
    EXPECT_EQ (kinds[2], 24);
    EXPECT_EQ (kinds[3], 24);
    EXPECT_EQ (kinds[4], 32);
}

TEST (SpeciesTables, FactorsAndFoldValues)
{
    EXPECT_DOUBLE_EQ (motifAttackFactor (normalMotif), 1.0);
    EXPECT_DOUBLE_EQ (motifAttackFactor (motifGear), 0.35);
    EXPECT_DOUBLE_EQ (motifAttackFactor (motifMoon), 0.7);
    // Motif 15 is one past the last motif and gets the same neutral factor as the normal species.
    EXPECT_DOUBLE_EQ (motifAttackFactor (15), 1.0);
    EXPECT_DOUBLE_EQ (colourAttackFactor (2), 1.65);
    EXPECT_DOUBLE_EQ (colourAttackFactor (7), 0.4);
    EXPECT_DOUBLE_EQ (foldReferencePeak (speciesIndex (motifClover, 4)), 8.296);
    // The fold functions take a row, not a motif: 127 is the last one, motif 14 with family 3 and
    // shade 1.
    EXPECT_DOUBLE_EQ (foldReferencePeak (127), 1.2438);
    EXPECT_DOUBLE_EQ (foldCompensationDb (speciesIndex (motifController, 6)), -5.9);
    EXPECT_DOUBLE_EQ (foldCompensationDb (0), 1.08);
}
} // namespace solvane
