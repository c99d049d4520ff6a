// What the child processes of the store tests do. Each role prints its results to standard output,
// one "name value" per line, and exits 0 when it ran to the end.

#include "StoreTestSupport.h"

#include "store/CrossProcessFileLock.h"
#include "store/PresetRecord.h"
#include "store/SharedStore.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace solvane::test
{

namespace
{
    // One attempt without waiting; prints the result.
    int tryLockOnce (const std::string& lockPath)
    {
        CrossProcessFileLock lock { juce::File (lockPath) };
        sayToParent ("result " + std::to_string ((int) lock.tryLock (0)));
        return 0;
    }

    // One statistics commit with a fault at the given write-sequence call; a stop ends the process
    // inside the transaction, with the lock held.
    int faultyCommit (const std::string& folder, int faultAt, const std::string& fault)
    {
        FaultyFileSystem fileSystem;
        fileSystem.faultAt = faultAt;
        fileSystem.fault = fault == "half" ? FaultyFileSystem::Fault::stopHalfway
                         : fault == "stop" ? FaultyFileSystem::Fault::stop
                                           : FaultyFileSystem::Fault::fail;
        SharedStore store (fileSystem);
        store.open (juce::File (folder));
        const auto result = store.addStats (1.0, 1, 0, 0);
        sayToParent ("status " + std::to_string ((int) result.status));
        return 0;
    }

    juce::var recordWithMarker (int marker)
    {
        std::array<Cell, 1> cells {};
        cells[0].alive = true;
        cells[0].id = (std::uint32_t) marker & 0xFFFFFF;
        cells[0].x = 0.25;
        std::array<double, presetControlCount> controls {};
        controls[0] = (marker % 1000) / 1000.0;
        return presetVarFromCells (cells, controls);
    }

    // Commits until the time is up: statistics, a discovery with an ever earlier time, and a save of
    // this child's own slot, in turn. Reports what it committed. The short pause between transactions
    // lets the others in, as real instances (one transaction now and then) always do.
    int hammer (const std::string& folder, int durationMs, int index)
    {
        SharedStore store;
        store.open (juce::File (folder));

        std::int64_t commits = 0, statsCommits = 0, busy = 0, unexpected = 0;
        std::map<std::string, juce::int64> earliest;
        juce::int64 lastSlotRevision = 0;
        int lastSlotMarker = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (durationMs);
        juce::int64 nextTime = 1000000000000;

        for (int step = 0; std::chrono::steady_clock::now() < end; ++step)
        {
            StoreStatus status {};
            bool committed = false;

            switch (step % 3)
            {
                case 0:
                {
                    const auto result = store.addStats (0.5, 1, 2, 3);
                    status = result.status;
                    committed = result.committed;
                    statsCommits += committed ? 1 : 0;
                    break;
                }
                case 1:
                {
                    const auto key = makeSpeciesKey (index, step % 8);
                    const auto time = nextTime--;
                    const auto result = store.recordDiscovery (juce::String (key), time);
                    status = result.status;
                    committed = result.committed;

                    if (committed)
                        earliest[key] = time;
                    break;
                }
                default:
                {
                    const auto result = store.savePresetSlot ((std::uint32_t) index, recordWithMarker (step));
                    status = result.status;
                    committed = result.committed;

                    if (committed)
                    {
                        lastSlotRevision = result.slot.revision;
                        lastSlotMarker = step;
                    }
                    break;
                }
            }

            commits += committed ? 1 : 0;
            busy += status == StoreStatus::busy ? 1 : 0;
            unexpected += (status != StoreStatus::ok && status != StoreStatus::busy) ? 1 : 0;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        sayToParent ("commits " + std::to_string (commits));
        sayToParent ("stats " + std::to_string (statsCommits));
        sayToParent ("busy " + std::to_string (busy));
        sayToParent ("unexpected " + std::to_string (unexpected));
        sayToParent ("slotRevision " + std::to_string (lastSlotRevision));
        sayToParent ("slotMarker " + std::to_string (lastSlotMarker));

        for (const auto& [key, time] : earliest)
            sayToParent ("discovery " + key + " " + std::to_string (time));

        return 0;
    }
}

int runStoreChild (const std::vector<std::string>& arguments)
{
    if (arguments.size() == 3 && arguments[0] == "hold-lock")
        return holdLockUntilEnded (arguments[1], std::stoi (arguments[2]));

    if (arguments.size() == 2 && arguments[0] == "try-lock")
        return tryLockOnce (arguments[1]);

    if (arguments.size() == 4 && arguments[0] == "faulty-commit")
        return faultyCommit (arguments[1], std::stoi (arguments[2]), arguments[3]);

    if (arguments.size() == 4 && arguments[0] == "hammer")
        return hammer (arguments[1], std::stoi (arguments[2]), std::stoi (arguments[3]));

    return 2;
}


} // namespace solvane::test
