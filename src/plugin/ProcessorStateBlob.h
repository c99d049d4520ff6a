#pragma once

#include "dish/CellDish.h"
#include "dish/DiscoveryState.h"
#include "dish/TickClock.h"
#include "plugin/ProcessorStateRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace solvane
{
// The host state blob: the parameter tree in JUCE's XML-in-binary form, with the processor's state
// record on the root's "dish" attribute in juce::MemoryBlock's base-64 text.

inline constexpr const char* stateTreeType = "solvane";
inline constexpr const char* dishPropertyName = "dish";

// A blob as read: what it may change, and nothing yet applied.
struct ParsedState
{
    juce::ValueTree tree;        // invalid when the blob is to be ignored as a whole
    bool hadDishText = false;    // the tree carried a non-empty "dish"
    ProcessorStateRecord record; // the rest only when dish is set: the record was accepted
    TickClock clock;             // the reading clock's samples per tick with the record's phase and count
    std::unique_ptr<CellDish> dish;
};

// Writes the blob of these copies into destination; on any failure (an exception or a tree that gives
// no XML) destination keeps what it had.
void writeStateBlob (const juce::ValueTree& tree, const TickClock& clock, const CellDish& dish, std::int32_t page,
                     double theme, juce::MemoryBlock& destination);

// Reads a blob through the guards; current is the reading instance's clock. May throw on allocation
// failure, before anything is changed.
ParsedState parseStateBlob (const void* data, int size, const TickClock& current, DiscoveryState* discovery);
} // namespace solvane
