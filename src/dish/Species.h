#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace solvane
{

// A cell's shape: -1 is a plain "normal" cell, 0..14 index motifNames.
using Motif = std::int32_t;

// One of the eight cell colours, 0..7, indexing colourHexTexts.
using CellColour = std::int32_t;

// The text form of a species, e.g. "moon|#AFB5BE" (see makeSpeciesKey / parseSpeciesKey).
using SpeciesKey = std::string;

inline constexpr Motif normalMotif = -1;
inline constexpr int motifCount = 15;
inline constexpr int colourCount = 8;
inline constexpr int colourFamilyCount = 4;
inline constexpr int colourShadeCount = 2;
inline constexpr int speciesCount = 128;         // rows of the recipe table, normal ones first
inline constexpr int discoverableSpeciesCount = 120; // motif species, bits of every species set

// Named motif values, for readable call sites and tests.
enum MotifValue : Motif
{
    motifSpade = 0,
    motifClover,
    motifHeart,
    motifDiamond,
    motifCrown,
    motifGear,
    motifStar,
    motifBolt,
    motifPuzzle,
    motifBell,
    motifLeaf,
    motifFlower,
    motifController,
    motifRibbon,
    motifMoon
};

// Names of motifs 0..14. "normal" is deliberately not an entry: it is recognised on its own where a
// shape name is accepted.
inline constexpr std::array<std::string_view, motifCount> motifNames {
    "spade", "clover", "heart", "diamond", "crown", "gear", "star", "bolt",
    "puzzle", "bell", "leaf", "flower", "controller", "ribbon", "moon"
};

inline constexpr std::string_view normalSpeciesName = "normal";

// Colour texts of colours 0..7, exactly as the page, the events and the shared file spell them.
inline constexpr std::array<std::string_view, colourCount> colourHexTexts {
    "#A9D1FD", "#B8A1FB", "#FCD9EC", "#FDB8C0", "#FCDA6F", "#FDC58E", "#A1F2BF", "#AFB5BE"
};

// A motif and a colour, motif first (the order lists, queued births and grants use).
struct Species
{
    Motif motif = normalMotif;
    CellColour colour = 0;

    constexpr bool isNormal() const noexcept { return motif < 0; }
    friend constexpr bool operator== (const Species&, const Species&) = default;
};

constexpr int colourFamily (CellColour colour) noexcept { return colour / 2; }
constexpr int colourShade (CellColour colour) noexcept { return colour % 2; }
constexpr CellColour colourFromFamilyAndShade (int family, int shade) noexcept { return family * 2 + shade; }

constexpr bool isValidColour (int colour) noexcept { return colour >= 0 && colour < colourCount; }
constexpr bool isValidMotif (int motif) noexcept { return motif >= normalMotif && motif < motifCount; }

// Motif -1..14 and colour 0..7.
constexpr bool isValidSpecies (Species s) noexcept { return isValidMotif (s.motif) && isValidColour (s.colour); }

// Motif 0..14 and colour 0..7: the species that can be discovered and granted.
constexpr bool isDiscoverableSpecies (Species s) noexcept
{
    return s.motif >= 0 && s.motif < motifCount && isValidColour (s.colour);
}

// Row of the species recipe table, 0..127; rows 0..7 are the normal species in colour order.
constexpr int speciesIndex (Motif motif, CellColour colour) noexcept { return (motif + 1) * 8 + colour; }
constexpr int speciesIndex (Species s) noexcept { return speciesIndex (s.motif, s.colour); }
constexpr Species speciesFromIndex (int index) noexcept { return { index / 8 - 1, index % 8 }; }

// Bit of the 120-bit species sets for motif species (speciesIndex - 8); normal species have none.
constexpr int discoveryIndex (Motif motif, CellColour colour) noexcept { return motif * 8 + colour; }
constexpr int discoveryIndex (Species s) noexcept { return discoveryIndex (s.motif, s.colour); }
constexpr Species speciesFromDiscoveryIndex (int index) noexcept { return { index / 8, index % 8 }; }

// 0..14 for an exact (case-sensitive) motif name, else -1; "normal" and "" also give -1.
int motifIndexFromName (std::string_view name) noexcept;

// 0..7 for an exact colour text, else -1 (lower-case hex is not a colour).
int colourIndexFromHex (std::string_view hex) noexcept;

// Key of a motif species; the motif is clamped to 0..14 and the colour to 0..7 first.
SpeciesKey makeSpeciesKey (Motif motif, CellColour colour);

// Key of the normal species of a colour (clamped to 0..7): "normal|" and the colour text.
SpeciesKey makeNormalSpeciesKey (CellColour colour);

// Key of any species: a negative motif is the normal species, otherwise as makeSpeciesKey.
SpeciesKey formatSpeciesKey (Species species);

// The species a key names, or nothing unless the key is exactly a name ("normal" or a motif name),
// one vertical bar and a colour text, byte for byte.
std::optional<Species> parseSpeciesKey (std::string_view key) noexcept;

} // namespace solvane
