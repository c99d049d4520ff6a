#pragma once

#include "GoldenScenes.h"

namespace solvane::golden
{
// The whole processor's audio path at full load (a still dish of 24 cells filled by pipette drops),
// controls at 0 and at 1, fixed MIDI (notes, legato, bend, modulation, sustain) and a pipette preview,
// at every rate and block size. Only the host's calls and the dish commands drive it: no store, no
// editor. JUCE must be initialised by the caller.
std::vector<Scene> processorScenes();
} // namespace solvane::golden
