#pragma once

#include "GoldenRecord.h"

#include <functional>
#include <string>
#include <vector>

namespace solvane::golden
{
// One fixed render: what the golden tests render and the generator records.
struct Scene
{
    std::string name;       // the test's name
    std::string recordName; // the record it is held against; scenes that must agree share one
    std::function<Record()> render;
};

inline constexpr double sceneRates[] = {44100.0, 48000.0, 96000.0};
// A power-of-two host block and an odd one that cuts across every internal grid.
inline constexpr int sceneBlockSizes[] = {64, 333};
inline constexpr double sceneSeconds = 3.0;

// The voice engine alone (24 live cells of a stepping dish, notes, bends, previews and pings) and the
// effects chain alone (a fixed signal and auxiliary input), controls at 0 and at 1, at every rate and
// block size; the chain also with controls that move.
std::vector<Scene> engineScenes();

// The dish after a few thousand ticks with stirring, a grant and discoveries: its generator state,
// counters, discovery handshake and a few cells, as text. The order of random draws is a contract the
// dish record relies on, so this is compared exactly.
std::string renderDishRecord();
inline constexpr const char* dishRecordName = "dish";
} // namespace solvane::golden
