/*
 * Pins the numbering of species and their text keys. A species is a motif and a colour, eight
 * colours to a motif, with motif -1 for the normal row. The tests turn each index into a species
 * and back, then into a key and back, and add fixed values so that a consistent renumbering would
 * still be noticed. Making a key clamps numbers out of range, while parsing one demands the exact
 * text.
 */
#include "dish/Species.h"

#include <gtest/gtest.h>

namespace solvane
{
namespace
{

TEST (Species, CodesCoverEveryRowOnce)
{
    EXPECT_EQ (speciesIndex (-1, 0), 0);
    EXPECT_EQ (speciesIndex (-1, 7), 7);
    EXPECT_EQ (speciesIndex (0, 0), 8);
    // The index is (motif + 1) * 8 + colour, here 15 * 8 + 7 = 127. The discovery index leaves out
    // the normal row: 14 * 8 + 7 = 119.
    EXPECT_EQ (speciesIndex (14, 7), 127);
    EXPECT_EQ (discoveryIndex (14, 7), 119);

    for (int index = 0; index < speciesCount; ++index)
    {
        const Species s = speciesFromIndex (index);
        EXPECT_TRUE (isValidSpecies (s));
        EXPECT_EQ (speciesIndex (s), index);
        // Normal species would come out at -8 to -1, so discovery indices are compared from
        // species index 8 on.
        if (! s.isNormal())
        {
            EXPECT_EQ (discoveryIndex (s), index - 8);
            EXPECT_EQ (speciesFromDiscoveryIndex (discoveryIndex (s)), s);
        }
    }

    // Two shades make a family: 5 = 2 * 2 + 1.
    EXPECT_EQ (colourFamily (5), 2);
    EXPECT_EQ (colourShade (5), 1);
    EXPECT_EQ (colourFromFamilyAndShade (3, 1), 7);
}

TEST (Species, NamesAreExactAndCaseSensitive)
{
    EXPECT_EQ (motifIndexFromName ("moon"), 14);
    EXPECT_EQ (motifIndexFromName ("spade"), 0);
    EXPECT_EQ (motifIndexFromName ("controller"), 12);
    EXPECT_EQ (motifIndexFromName ("Moon"), -1);
    EXPECT_EQ (motifIndexFromName ("normal"), -1);
    EXPECT_EQ (motifIndexFromName (""), -1);
    EXPECT_EQ (motifIndexFromName ("moon "), -1);

    EXPECT_EQ (colourIndexFromHex ("#A9D1FD"), 0);
    EXPECT_EQ (colourIndexFromHex ("#AFB5BE"), 7);
    EXPECT_EQ (colourIndexFromHex ("#a9d1fd"), -1);
    EXPECT_EQ (colourIndexFromHex ("A9D1FD"), -1);
    EXPECT_EQ (colourIndexFromHex ("#FFFFFF"), -1);
}

TEST (Species, KeysRoundTripForEverySpecies)
{
    for (int index = 0; index < speciesCount; ++index)
    {
        const Species s = speciesFromIndex (index);
        const auto key = formatSpeciesKey (s);
        const auto back = parseSpeciesKey (key);
        ASSERT_TRUE (back.has_value()) << key;
        EXPECT_EQ (*back, s) << key;
    }

    EXPECT_EQ (formatSpeciesKey ({ -1, 0 }), "normal|#A9D1FD");
    EXPECT_EQ (makeNormalSpeciesKey (3), "normal|#FDB8C0");
    EXPECT_EQ (formatSpeciesKey ({ 14, 7 }), "moon|#AFB5BE");
}

TEST (Species, MakingAKeyClampsOutOfRangeValues)
{
    EXPECT_EQ (makeSpeciesKey (20, -3), "moon|#A9D1FD");
    // Motif -1 is clamped up to 0 and gives spade, not a normal key.
    EXPECT_EQ (makeSpeciesKey (-1, 9), "spade|#AFB5BE");
    EXPECT_EQ (makeNormalSpeciesKey (42), "normal|#AFB5BE");
}

TEST (Species, MalformedKeysAreRejected)
{
    for (const char* key : { "Moon|#AFB5BE", "moon|#afb5be", "NORMAL|#A9D1FD", "comet|#A9D1FD", "moon|#123456",
                             "moon#AFB5BE", "moon||#AFB5BE", "moon|#AFB5BE|", " moon|#AFB5BE", "moon |#AFB5BE",
                             "moon| #AFB5BE", "|#AFB5BE", "moon|", "", "|" })
        EXPECT_FALSE (parseSpeciesKey (key).has_value()) << '"' << key << '"';

    EXPECT_EQ (parseSpeciesKey ("normal|#A9D1FD"), (Species { -1, 0 }));
    EXPECT_EQ (parseSpeciesKey ("star|#FCDA6F"), (Species { motifStar, 4 }));
}

} // namespace
} // namespace solvane
