#pragma once

#include "dish/CellDish.h"
#include "dish/DiscoveryState.h"
#include "dish/TickClock.h"

#include <cstdint>
#include <span>
#include <vector>

namespace solvane
{
// What the host state carries besides the parameters: the page, the theme, the tick clock's phase and
// count, and last the whole live dish. Samples per tick are not saved: they belong to the sample rate
// of whichever instance reads the record.
inline constexpr std::uint32_t processorStateRecordVersion = 5;
inline constexpr std::size_t processorStateRecordHeadSize = 36;

struct ProcessorStateRecord
{
    std::int32_t page = 0;
    double theme = 1.0;
    double phase = 0.0; // samples since the last tick, as saved
    std::uint64_t tickCount = 0;
};

// Appends the record: its head, then the dish's record.
void writeProcessorStateRecord (const ProcessorStateRecord& head, const CellDish& dish,
                                std::vector<std::uint8_t>& bytes);

// Reads a whole record into head and dish (the dish is reset with the discovery state first). False
// for another version, a short head, a phase that is negative or not finite, a theme that is not
// finite, or a dish record that does not read; head and dish are then not to be used.
bool readProcessorStateRecord (std::span<const std::uint8_t> bytes, DiscoveryState* discovery,
                               ProcessorStateRecord& head, CellDish& dish) noexcept;

// The saved phase for a clock of the given samples per tick. Hosts restore before they prepare, and a
// rate may differ from the saving one: a phase that does not fit the reading clock's tick starts the
// tick again rather than losing the dish.
constexpr double restoredTickPhase (double savedPhase, double samplesPerTick) noexcept
{
    return savedPhase < samplesPerTick ? savedPhase : 0.0;
}
} // namespace solvane
