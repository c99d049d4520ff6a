#pragma once

#include "dish/Cell.h"
#include "dish/PendingSpawn.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <span>

namespace solvane
{

// A preset record is a juce::var object: {"cells": [{"x", "y", "mass", "id", "color", "motif"}...],
// "fxControls": [12 numbers]}, the controls in the order of the host parameters (filter, attack,
// chorus, reverb, sub, sat, delay, width, detune, shimmer, formant, phaser).
inline constexpr int presetControlCount = 12;
inline constexpr int presetMaxCells = 24;

// The record of a dish: each cell alive and not dying, in slot order, and the 12 control values.
// The caller copies the cells under its callback lock and reads the parameters itself.
juce::var presetVarFromCells (std::span<const Cell> cells, const std::array<double, presetControlCount>& controls);

// A record from the shared file, validated and normalised: at most 24 cells, positions clamped to
// -1..1 and mass to 1..10, unknown colours become colour 0 and unknown motifs plain cells, bad or
// repeated ids are removed, the controls become 12 values in 0..1. Void when no cell is usable.
juce::var presetVarFromShared (const juce::var& data);

// One element of "cells", validated; void when it has no finite x, y and mass.
juce::var presetCellFromShared (const juce::var& element);

// An integer (32- or 64-bit) from 0 to 0xFFFFFF.
bool readPresetCellId (const juce::var& value, std::uint32_t& id);

// A number (32- or 64-bit integer or double) with a finite value; the value is stored for any number.
bool readFiniteNumber (const juce::var& value, double& number);

// The births a record's cells ask for, in order (at most 24, none skipped), not launched.
struct PresetSpawns
{
    std::array<PendingSpawn, presetMaxCells> spawns {};
    int count = 0;
};

PresetSpawns presetSpawnsFromVar (const juce::var& record);

// The record's control values, each clamped to 0..1 (0 where missing or not finite); count tells how
// many "fxControls" held (0 when it is not an array), so that a recall can leave the others alone.
struct PresetControls
{
    std::array<double, presetControlCount> values {};
    int count = 0;
};

PresetControls presetControlsFromVar (const juce::var& record);

} // namespace solvane
