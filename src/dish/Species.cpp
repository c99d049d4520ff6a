/*
 * Converts between species and their text keys, a shape name and a colour text joined by a
 * vertical bar. Writing clamps indices that are out of range, while parsing accepts exact table
 * entries only and otherwise returns nothing.
 */
#include "dish/Species.h"

#include <algorithm>

namespace solvane
{

int motifIndexFromName (std::string_view name) noexcept
{
    for (int i = 0; i < motifCount; ++i)
        if (motifNames[(std::size_t) i] == name)
            return i;
    return -1;
}

int colourIndexFromHex (std::string_view hex) noexcept
{
    for (int i = 0; i < colourCount; ++i)
        if (colourHexTexts[(std::size_t) i] == hex)
            return i;
    return -1;
}

namespace
{
    SpeciesKey joinKey (std::string_view name, CellColour colour)
    {
        const auto hex = colourHexTexts[(std::size_t) std::clamp (colour, 0, colourCount - 1)];
        SpeciesKey key;
        key.reserve (name.size() + 1 + hex.size());
        key.append (name);
        key.push_back ('|');
        key.append (hex);
        return key;
    }
} // namespace

SpeciesKey makeSpeciesKey (Motif motif, CellColour colour)
{
    return joinKey (motifNames[(std::size_t) std::clamp (motif, 0, motifCount - 1)], colour);
}

SpeciesKey makeNormalSpeciesKey (CellColour colour)
{
    return joinKey (normalSpeciesName, colour);
}

SpeciesKey formatSpeciesKey (Species species)
{
    // The normal case must be split off first, since makeSpeciesKey would clamp motif -1 to 0 and
    // name it "spade".
    return species.isNormal() ? makeNormalSpeciesKey (species.colour)
                              : makeSpeciesKey (species.motif, species.colour);
}

std::optional<Species> parseSpeciesKey (std::string_view key) noexcept
{
    // Splits at the first bar, so a second one ends up in the colour text and fails the lookup.
    // "moon|#AFB5BE" gives motif 14 and colour 7.
    const auto bar = key.find ('|');
    if (bar == std::string_view::npos)
        return std::nullopt;

    const auto name = key.substr (0, bar);
    const int colour = colourIndexFromHex (key.substr (bar + 1));
    if (colour < 0)
        return std::nullopt;

    // Tested apart because motifIndexFromName returns -1 for "normal", just as for an unknown
    // name.
    if (name == normalSpeciesName)
        return Species { normalMotif, colour };

    const int motif = motifIndexFromName (name);
    if (motif < 0)
        return std::nullopt;
    return Species { motif, colour };
}

} // namespace solvane
