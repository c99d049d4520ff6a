/*
 * Puts one shared store under load from several writers at once and checks that no committed
 * change is lost. One test runs child processes and parses the tallies they print, while a thread
 * keeps reading the main file without the lock; the other gives each thread its own store instance
 * on one folder. Both compare what the writers counted as committed with a final snapshot, which
 * has to be taken after the last writer has ended.
 */
#include "StoreTestSupport.h"

#include "store/PresetRecord.h"
#include "store/SharedStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace solvane
{
namespace
{

using test::ChildProcess;
using test::TempFolder;

struct ChildReport
{
    std::map<std::string, std::int64_t> counts;
    std::map<std::string, juce::int64> discoveries;
};

// A line is either "discovery key time" or "name value", split at blanks, so "commits 120" gives
// counts["commits"] = 120. A repeated name keeps its last value, and a missing or unreadable
// number is stored as 0.
ChildReport parseReport (const std::string& output)
{
    ChildReport report;
    std::istringstream lines (output);
    std::string line;

    while (std::getline (lines, line))
    {
        std::istringstream words (line);
        std::string name, key;
        words >> name;

        if (name == "discovery")
        {
            juce::int64 time = 0;
            words >> key >> time;
            report.discoveries[key] = time;
        }
        else
        {
            std::int64_t value = 0;
            words >> value;
            report.counts[name] = value;
        }
    }

    return report;
}

// Reads the main file as an outsider would, without the lock, until told to stop.
struct LockFreeReader
{
    explicit LockFreeReader (juce::File file) : mainFile (std::move (file)) {}

    void run()
    {
        juce::int64 lastRevision = 0;

        while (! stop.load())
        {
            std::ifstream in (mainFile.getFullPathName().toStdString(), std::ios::binary);

            // A failed open is not counted as a read; an opened but empty file is, and counts as
            // unreadable because the parser refuses empty text.
            if (! in)
                continue;

            std::stringstream text;
            text << in.rdbuf();
            SharedData data;
            ++reads;

            // After revisions 5 and 7, a 6 counts as going back and 7 stays the mark. Equal
            // revisions are fine, as many reads can fall between two commits.
            if (! parseSharedData (juce::String::fromUTF8 (text.str().c_str()), data))
                ++unreadable;
            else if (data.revision < lastRevision)
                ++wentBack;
            else
                lastRevision = data.revision;
        }
    }

    juce::File mainFile;
    std::atomic<bool> stop { false };
    // Plain integers, written by the reading thread alone; the test may look at them only after
    // joining it.
    std::int64_t reads = 0, unreadable = 0, wentBack = 0;
};

TEST (StoreProcesses, ConcurrentProcessesLoseNothing)
{
    constexpr int childCount = 3;
    constexpr int durationMs = 2500;

    TempFolder folder;
    SharedStore store;
    store.open (folder.file());

    LockFreeReader reader (store.mainFile());
    std::thread readerThread ([&reader] { reader.run(); });

    std::vector<std::unique_ptr<ChildProcess>> children;

    // The last argument is the child's index, which the checks below also use as the number of its
    // preset slot.
    for (int i = 0; i < childCount; ++i)
        children.push_back (std::make_unique<ChildProcess> (std::vector<std::string> {
            "hammer", folder.file().getFullPathName().toStdString(), std::to_string (durationMs), std::to_string (i) }));

    std::vector<ChildReport> reports;

    for (auto& child : children)
    {
        // Output is read to its end before waiting, so a child cannot block on a full pipe while
        // the parent waits for it to exit.
        reports.push_back (parseReport (child->readAll()));
        EXPECT_EQ (child->wait(), 0);
    }

    reader.stop = true;
    readerThread.join();

    const auto snapshot = store.readSnapshot();
    ASSERT_EQ (snapshot.status, StoreStatus::ok);
    const auto& data = snapshot.data;

    std::int64_t commits = 0, statsCommits = 0;

    for (int i = 0; i < childCount; ++i)
    {
        auto& report = reports[(std::size_t) i];
        EXPECT_EQ (report.counts["unexpected"], 0) << "child " << i;
        commits += report.counts["commits"];
        statsCommits += report.counts["stats"];

        for (const auto& [key, time] : report.discoveries)
        {
            ASSERT_EQ (data.discovered.count (juce::String (key)), 1u) << key;
            EXPECT_EQ (data.discovered.at (juce::String (key)), time) << key;
        }

        const auto& slot = data.presets[(std::size_t) i];
        EXPECT_EQ (slot.revision, report.counts["slotRevision"]) << "child " << i;
        EXPECT_EQ ((int) slot.data["cells"][0]["id"], report.counts["slotMarker"]) << "child " << i;
    }

    EXPECT_GT (commits, 0);
    // Children with 40, 35 and 50 commits must leave revision 125; a lower figure means one
    // process wrote over another's change.
    EXPECT_EQ (data.revision, commits) << "every commit raised the revision once";
    EXPECT_EQ (data.mergeCount, statsCommits);
    // Each stats commit is expected to add 1 merge, 2 splits, 3 spawns and 0.5 seconds, so a
    // partly applied one breaks the ratios. Multiples of 0.5 add up exactly in a double, hence no
    // tolerance.
    EXPECT_EQ (data.splitCount, 2 * statsCommits);
    EXPECT_EQ (data.spawnCount, 3 * statsCommits);
    EXPECT_EQ (data.incubationTime, 0.5 * (double) statsCommits);

    EXPECT_GT (reader.reads, 0);
    EXPECT_EQ (reader.unreadable, 0) << "a reader never sees a half-written file";
    EXPECT_EQ (reader.wentBack, 0);

    std::cout << "[ figures  ] " << commits << " commits by " << childCount << " processes in " << durationMs
              << " ms (";

    for (auto& report : reports)
        std::cout << report.counts["commits"] << " committed, " << report.counts["busy"] << " busy; ";

    std::cout << reader.reads << " lock-free reads)\n";
}

TEST (StoreProcesses, InstancesOnThreadsOfOneProcessLoseNothing)
{
    constexpr int threadCount = 4;
    constexpr int commitsEach = 150;

    TempFolder folder;
    std::atomic<int> committed { 0 }, unexpected { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back ([&folder, &committed, &unexpected, t]
        {
            SharedStore store;
            store.open (folder.file());

            for (int i = 0; i < commitsEach; ++i)
            {
                const auto result = i % 2 == 0 ? store.addStats (0.25, 1, 0, 0)
                                                : store.recordDiscovery (juce::String (makeSpeciesKey (t, 0)), 1000000 - i);
                committed += result.committed ? 1 : 0;
                unexpected += (result.status != StoreStatus::ok && result.status != StoreStatus::busy) ? 1 : 0;
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    SharedStore store;
    store.open (folder.file());
    const auto snapshot = store.readSnapshot();
    ASSERT_EQ (snapshot.status, StoreStatus::ok);
    EXPECT_EQ (unexpected.load(), 0);
    EXPECT_EQ (snapshot.data.revision, committed.load());
    // Each stats commit brings one merge and 0.25 seconds, so 300 merges must go with exactly 75
    // seconds, and fewer in proportion if some calls came back busy.
    EXPECT_EQ ((double) snapshot.data.mergeCount * 0.25, snapshot.data.incubationTime);
    EXPECT_EQ (snapshot.data.discovered.size(), (std::size_t) threadCount);
}

} // namespace
} // namespace solvane
