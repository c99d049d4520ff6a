// The plug-in's audio path against its recorded renders.
#include "GoldenTestSupport.h"
#include "ProcessorScenes.h"

#include <gtest/gtest.h>

namespace solvane::golden
{
namespace
{
    const bool registered = []
    {
        registerSceneTests ("ProcessorGolden", __FILE__, __LINE__, processorScenes());
        return true;
    }();
} // namespace
} // namespace solvane::golden
