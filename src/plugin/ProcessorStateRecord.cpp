#include "plugin/ProcessorStateRecord.h"

#include "dish/DishRecord.h"

#include <cmath>

namespace solvane
{
void writeProcessorStateRecord (const ProcessorStateRecord& head, const CellDish& dish,
                                std::vector<std::uint8_t>& bytes)
{
    bytes.reserve (bytes.size() + processorStateRecordHeadSize + dishRecordSize);
    RecordWriter w { bytes };
    w.u32 (processorStateRecordVersion);
    w.i32 (head.page);
    w.f64 (head.theme);
    w.u32 (0);
    w.f64 (head.phase);
    w.u64 (head.tickCount);
    writeDishRecord (dish, bytes);
}

bool readProcessorStateRecord (std::span<const std::uint8_t> bytes, DiscoveryState* discovery,
                               ProcessorStateRecord& head, CellDish& dish) noexcept
{
    // One reader for head and dish: a record cut short inside its head leaves the reader failed, and the
    // dish record then fails with it.
    RecordReader reader { bytes };
    const auto version = reader.u32();
    if (! reader.ok || version != processorStateRecordVersion)
        return false;

    head.page = reader.i32();
    head.theme = reader.f64();
    reader.skip (4);
    head.phase = reader.f64();
    head.tickCount = reader.u64();

    if (! (std::isfinite (head.phase) && head.phase >= 0.0))
        return false;
    dish.reset (discovery);
    return readDishRecord (dish, reader) && std::isfinite (head.theme);
}
} // namespace solvane
