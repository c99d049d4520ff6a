#pragma once

#include "dish/CellDish.h"
#include "dish/RecordBytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace solvane
{

// The byte form of a whole dish, carried at the end of the host state: everything the dish needs to
// go on exactly where it was. Proximity, flash, the launch mark, stirring and the slosh are not
// carried; they start from rest.
inline constexpr std::uint32_t dishRecordVersion = 24;
inline constexpr std::size_t dishRecordBaseSize = 5572;           // without the extension
inline constexpr std::size_t dishRecordShortExtensionSize = 5584; // the extension without the queue ids
inline constexpr std::size_t dishRecordSize = 5680;               // what the writer always writes

// Appends the dish's record (dishRecordSize bytes).
void writeDishRecord (const CellDish& dish, std::vector<std::uint8_t>& bytes);

// Reads a record from the reader's position to its end. The dish must be freshly reset with the
// discovery state it is to have; the extension is chosen by the exact number of bytes left, so the
// record must be the last thing in the reader. False when any value is out of range or the size is
// wrong: the dish's contents are then undefined and the caller throws it away. Sets no found bit.
bool readDishRecord (CellDish& dish, RecordReader& reader) noexcept;

} // namespace solvane
