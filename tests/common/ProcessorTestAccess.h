#pragma once

#include "plugin/Processor.h"

namespace solvane
{
// What tests and benchmarks reach inside the processor for, kept out of its public interface: the
// live dish, to set up or disturb a scene directly (under the callback lock while it renders).
struct ProcessorTestAccess
{
    static CellDish& liveDish (SolvaneAudioProcessor& processor) noexcept { return processor.liveDish; }
};
} // namespace solvane
