#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace solvane
{
namespace speciesTables
{
    // clang-format off
    // Multiplies a voice's attack time, by motif 0..14.
    inline constexpr std::array<double, 15> motifAttackFactors { 0.9, 1.0, 1.5, 0.8, 1.6, 0.35, 0.5, 1.4, 1.0, 0.45, 1.0, 1.0, 0.6, 1.0, 0.7 };

    // Multiplies a voice's attack time, by colour 0..7.
    inline constexpr std::array<double, 8> colourAttackFactors { 1.35, 1.15, 1.65, 0.85, 0.7, 1.0, 0.55, 0.4 };

    // The peak of each species' raw generator signal, by species index; it scales the wave folder.
    inline constexpr std::array<double, 128> foldReferencePeaks {
        1.5023, 1.175, 1.8942, 1.4433, 1.7041, 1.5454, 1.0666, 1.2016, // normal
        0.8375, 0.863, 1.052, 0.9451, 1.1548, 0.9817, 0.8502, 1.2331, // spade
        3.802, 5.8337, 3.8079, 5.0471, 8.296, 5.8589, 5.1723, 7.165, // clover
        1.5777, 1.342, 2.2382, 1.6398, 1.9571, 1.8131, 1.1723, 1.3508, // heart
        0.7096, 0.4487, 1.0459, 0.5675, 0.8463, 1.0864, 0.6653, 0.4699, // diamond
        0.7674, 0.4966, 1.2359, 0.7612, 0.9236, 1.1143, 0.6668, 0.5012, // crown
        0.7508, 1.6475, 1.4105, 1.3899, 1.1747, 1.1941, 0.8388, 1.0265, // gear
        0.8395, 0.8831, 1.0174, 0.9661, 1.1455, 0.9908, 0.866, 1.0012, // star
        0.9583, 0.9528, 1.0827, 1.0654, 1.1246, 0.9572, 0.9954, 1.1899, // bolt
        0.8642, 1.7368, 1.4803, 1.3387, 1.234, 1.2657, 0.9593, 1.0738, // puzzle
        0.5682, 0.4446, 0.9772, 0.5585, 0.6324, 1.052, 0.5682, 0.4534, // bell
        0.842, 1.608, 0.9214, 1.4406, 2.5451, 1.3105, 1.2312, 1.4002, // leaf
        2.7864, 3.2445, 3.6958, 3.7296, 7.5063, 3.1316, 2.9507, 4.8201, // flower
        0.7508, 1.6522, 1.4155, 1.4179, 1.244, 1.1135, 0.8995, 1.0216, // controller
        1.5557, 2.7591, 1.8866, 2.4553, 5.8392, 3.9197, 2.4054, 2.4302, // ribbon
        1.6482, 1.1574, 1.7242, 1.4233, 1.6961, 1.4242, 1.1457, 1.2438, // moon
    };

    // The level drop in dB at full fold, by species index.
    inline constexpr std::array<double, 128> foldCompensationsDb {
        1.08, 3.83, 4.31, 4.69, 6.35, 4.86, -0.04, 4.68, // normal
        -2.78, 2.07, 0.64, 4.43, 6.17, 1.63, 1.83, 2.33, // spade
        17.35, 17.9, 16.9, 17.25, 18.02, 17.64, 17.47, 16.45, // clover
        4.24, 0.5, 4.59, 5.68, 7.37, 5.75, 2.5, -1.55, // heart
        -0.03, -1.19, 2.54, -1.43, 2.39, 1.49, -0.86, -1.33, // diamond
        -1.46, -1.26, -0.09, -1.44, 0.27, 1.93, -1.98, -1.34, // crown
        -1.95, 3.62, 3.88, 5.48, 5.88, 7.41, -1.96, 0.11, // gear
        4.27, 4.42, 4.62, 4.36, 4.29, 5.03, 2.5, 4.62, // star
        -0.16, -0.71, 0.98, -0.33, 2.23, 0.72, -1.81, 1.71, // bolt
        0.47, 3, 2.98, 4.15, 5, 6.68, -4.21, 4.55, // puzzle
        -1.69, -1.34, 0.4, -1.44, -1.93, 0.99, -1.69, -1.33, // bell
        12.98, 16.44, 12.09, 16.53, 17.88, 14.8, 14.27, 12.47, // leaf
        15.47, 16.99, 16.26, 16.15, 18.05, 16.29, 16.01, 17.57, // flower
        -1.95, 2.83, 3.32, 5.01, 5.63, 6.49, -5.9, 1.54, // controller
        16.11, 17.38, 15.28, 16.46, 18.04, 17.18, 16.49, 15.39, // ribbon
        0.21, 2.86, 3.73, 6.14, 5.7, 8.17, 2.01, 2.37, // moon
    };
    // clang-format on
} // namespace speciesTables

// 1.0 for a normal cell (or any motif outside 0..14).
constexpr double motifAttackFactor (std::int32_t motif) noexcept
{
    return motif >= 0 && motif < 15 ? speciesTables::motifAttackFactors[static_cast<std::size_t> (motif)] : 1.0;
}

// The colour is clamped to 0..7.
constexpr double colourAttackFactor (std::int32_t colour) noexcept
{
    return speciesTables::colourAttackFactors[static_cast<std::size_t> (std::clamp (colour, 0, 7))];
}

// The species index is clamped to 0..127.
constexpr double foldReferencePeak (int speciesIndex) noexcept
{
    return speciesTables::foldReferencePeaks[static_cast<std::size_t> (std::clamp (speciesIndex, 0, 127))];
}

constexpr double foldCompensationDb (int speciesIndex) noexcept
{
    return speciesTables::foldCompensationsDb[static_cast<std::size_t> (std::clamp (speciesIndex, 0, 127))];
}
} // namespace solvane
