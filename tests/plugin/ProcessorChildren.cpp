// What the child processes of the plug-in tests do. Each role prints "name value" lines to standard
// output and exits 0 when it ran to the end.

#include "common/ProcessorTestAccess.h"
#include "ProcessorFixture.h"
#include "plugin/Parameters.h"
#include "store/CrossProcessFileLock.h"
#include "store/StoreTestSupport.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace solvane::test
{
namespace
{
    // One instance of the plug-in sharing the folder with the test's own: it discovers a species of
    // its own, saves a preset with its own controls, tells whether it sees the test's species, then
    // waits for the go file and closes, after reporting its counters.
    int instance (const std::string& folder, const std::string& goFile, const std::string& othersKey)
    {
        ProcessorRig rig (48000.0, 512);
        ProcessorTestAccess::startStore (*rig, platform::systemFileSystem(), juce::String (folder));
        rig->dropPipetteCell ("bell", "#B8A1FB", 0.2, -0.1, 0.0, 0.0);
        for (std::size_t i = 0; i < numFxControls; ++i)
            rig->getParameters().getParameter (parameterInfos[i].id)->setValueNotifyingHost (0.05f * (float) (i + 1));
        rig.render (96000, 512);
        ProcessorTestAccess::runStoreTick (*rig);
        rig->savePreset (3);
        sayToParent ("sees " + std::to_string (rig->getDiscoveredKeys().contains (juce::String (othersKey)) ? 1 : 0));
        sayToParent ("ready");

        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! juce::File (goFile).exists() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        rig.render (24000, 512);
        const auto stats = rig->getDishStats().load();
        sayToParent ("merges " + std::to_string (stats.mergeCount));
        sayToParent ("splits " + std::to_string (stats.splitCount));
        sayToParent ("spawns " + std::to_string (stats.spawnCount));
        sayToParent ("incubation " + juce::String (stats.incubationTime, 12).toStdString());
        rig.processor.reset();
        sayToParent ("closed");
        return 0;
    }
} // namespace

int runStoreChild (const std::vector<std::string>& arguments)
{
    if (arguments.size() == 3 && arguments[0] == "hold-lock")
        return holdLockUntilEnded (arguments[1], std::stoi (arguments[2]));
    if (arguments.size() == 4 && arguments[0] == "instance")
        return instance (arguments[1], arguments[2], arguments[3]);
    return 2;
}
} // namespace solvane::test
