/*
 * Breaks a commit at each of its file operations in turn and checks that no committed data is
 * lost. Two ordered lists of calls drive the loops, one for a commit that refreshes the backup and
 * one for a commit over damaged files. For each list a test shows that an undisturbed commit makes
 * exactly these calls, so an index into the list can name the step to break. The step either fails
 * within this process or is where a child process stops. Then a store on the default file system
 * opens the folder and commits once more.
 */
#include "StoreTestSupport.h"

#include "store/SharedStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace solvane
{
namespace
{

using test::FaultyFileSystem;
using test::readBytes;
using test::TempFolder;

// Every call of a commit that refreshes the backup, in order.
const std::vector<std::string> commitSequence {
    "open json.tmp", "write json.tmp", "flush json.tmp", "close json.tmp",
    "remove json.bak.tmp", "open json.bak.tmp", "write json.bak.tmp", "flush json.bak.tmp", "close json.bak.tmp",
    "rename json.bak.tmp>json.bak", "sync folder",
    "rename json.tmp>json", "sync folder",
};

// Index from 0 of "rename json.tmp>json" in commitSequence, to be kept in step with it: the new
// file takes calls 0 to 3, the copy for the backup 4 to 8, its rename and sync 9 and 10. A process
// stopped at 11 itself has not renamed yet and leaves revision 2; from 12 on it leaves 3.
constexpr int finalReplaceCall = 11;

// A folder whose main file is at revision 2 (merge count 2) and whose backup is at revision 1.
void prepareTwoCommits (const juce::File& folder)
{
    SharedStore store;
    store.open (folder);
    // Each commit adds one merge, so merge count and revision stay equal; expectIntactAt relies on
    // this to see that no change was lost.
    ASSERT_TRUE (store.addStats (1.0, 1, 0, 0).committed);
    ASSERT_TRUE (store.addStats (1.0, 1, 0, 0).committed);
}

// An absent file passes, but one that exists must parse, so a half-written text under either name
// is caught.
bool fileParsesOrIsAbsent (const juce::File& file)
{
    if (! file.exists())
        return true;

    SharedData data;
    return parseSharedData (juce::String::fromUTF8 (readBytes (file).c_str()), data);
}

// What a healthy store finds after the faulty attempt, and that it can carry on from there.
void expectIntactAt (const juce::File& folder, juce::int64 revision, const std::string& what)
{
    SharedStore store;
    store.open (folder);
    const auto snapshot = store.readSnapshot();
    // A failed ASSERT leaves only this function, so the caller's loop still goes on to its next
    // step.
    ASSERT_EQ (snapshot.status, StoreStatus::ok) << what;
    EXPECT_EQ (snapshot.data.revision, revision) << what;
    EXPECT_EQ (snapshot.data.mergeCount, revision) << what << ": every committed change is there";

    EXPECT_TRUE (fileParsesOrIsAbsent (store.mainFile())) << what;
    EXPECT_TRUE (fileParsesOrIsAbsent (store.backupFile())) << what;
    EXPECT_TRUE (store.mainFile().existsAsFile()) << what;

    const auto next = store.addStats (1.0, 1, 0, 0);
    EXPECT_EQ (next.status, StoreStatus::ok) << what << ": the next transaction is not blocked";
    EXPECT_EQ (next.revision, revision + 1) << what;
}

TEST (StoreFaults, ACommitMakesTheExpectedCalls)
{
    TempFolder folder;
    prepareTwoCommits (folder.file());

    // The two earlier commits ran on another file system object, so calls holds this commit alone.
    FaultyFileSystem fileSystem;
    SharedStore store (fileSystem);
    store.open (folder.file());
    ASSERT_TRUE (store.addStats (1.0, 1, 0, 0).committed);
    EXPECT_EQ (fileSystem.calls, commitSequence);
}

TEST (StoreFaults, FailingAnyStepLosesNothing)
{
    for (int step = 0; step < (int) commitSequence.size(); ++step)
    {
        const auto what = "failing " + commitSequence[(std::size_t) step];
        TempFolder folder;
        prepareTwoCommits (folder.file());

        FaultyFileSystem fileSystem;
        // Counted from 0 like commitSequence: 9, for example, fails the rename of the backup.
        fileSystem.faultAt = step;
        SharedStore store (fileSystem);
        store.open (folder.file());
        const auto result = store.addStats (1.0, 1, 0, 0);

        // A folder sync fails after its rename is done, so the commit goes on and stands.
        const bool committed = commitSequence[(std::size_t) step] == "sync folder";

        EXPECT_EQ (result.status, committed ? StoreStatus::ok : StoreStatus::writeFailed) << what;
        EXPECT_EQ (result.committed, committed) << what;
        // The result carries the revision that was attempted, 2 + 1, even if nothing was written;
        // committed tells whether it stands.
        EXPECT_EQ (result.revision, 3) << what;
        expectIntactAt (folder.file(), committed ? 3 : 2, what);
    }
}

TEST (StoreFaults, StoppingAtAnyStepLosesNothing)
{
    for (const auto* fault : { "stop", "half" })
    {
        // The range goes one past the last index: at 13 no call is left to stop at, so the child
        // finishes and exits with 0. A child that does reach its step exits with 42, so a fault
        // that never happened shows up too.
        for (int step = 0; step <= (int) commitSequence.size(); ++step)
        {
            const bool reached = step < (int) commitSequence.size();
            const auto what = std::string (fault) + " at " + (reached ? commitSequence[(std::size_t) step] : "the end");

            // The half runs cover just the write steps and the end, as the other calls have no
            // bytes to leave partly written.
            if (std::string (fault) == "half" && reached && commitSequence[(std::size_t) step].rfind ("write", 0) != 0)
                continue;

            TempFolder folder;
            prepareTwoCommits (folder.file());

            test::ChildProcess child ({ "faulty-commit", folder.file().getFullPathName().toStdString(),
                                        std::to_string (step), fault });
            const auto output = child.readAll();
            EXPECT_EQ (child.wait(), reached ? 42 : 0) << what << ": " << output;

            // Stopping before the final rename leaves the old file in place; after it, the new one.
            expectIntactAt (folder.file(), step > finalReplaceCall ? 3 : 2, what);
        }
    }
}

// Every call of a commit over a damaged main file and a damaged backup, in order: both go aside, then
// the new main file comes into place.
const std::vector<std::string> resetSequence {
    "open json.tmp", "write json.tmp", "flush json.tmp", "close json.tmp",
    "rename json>json.unreadable", "sync folder",
    "rename json.bak>json.bak.unreadable", "sync folder",
    "rename json.tmp>json", "sync folder",
};

// Index from 0 of the last rename in resetSequence: calls 0 to 3 write the new file, 4 to 7 move
// the damaged ones aside.
constexpr int resetFinalReplaceCall = 8;
// Both texts break off inside the presets array and so do not parse. Their revisions differ so
// that a search by content can tell one file from the other.
const std::string damagedMain = "{\"version\": 2, \"revision\": 41, \"presets\": [";
const std::string damagedBackup = "{\"version\": 2, \"revision\": 40, \"presets\": [";

void prepareDamagedFiles (const juce::File& folder)
{
    SharedStore store;
    // The store is opened only for its file names; the bytes are written past it, so no commit has
    // run in the folder yet.
    store.open (folder);
    test::writeBytes (store.mainFile(), damagedMain);
    test::writeBytes (store.backupFile(), damagedBackup);
}

// The bytes of every file in the folder, by name.
std::map<juce::String, std::string> folderContents (const juce::File& folder)
{
    std::map<juce::String, std::string> contents;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        contents[file.getFileName()] = readBytes (file);

    return contents;
}

// Searches by content because an interrupted reset may leave a file under its own name or the one
// aside. Comparing all bytes also rejects a shortened copy.
bool keptSomewhere (const std::map<juce::String, std::string>& contents, const std::string& bytes)
{
    return std::any_of (contents.begin(), contents.end(), [&bytes] (const auto& entry) { return entry.second == bytes; });
}

// What a healthy store makes of the folder after the faulty reset: the next transaction is not blocked,
// and afterwards both damaged files are still there, aside.
void expectResetCarriesOn (const juce::File& folder, const std::string& what)
{
    SharedStore store;
    store.open (folder);
    // After a reset that came through, this is an ordinary commit; after a broken one, it has to
    // finish setting the damaged files aside. Both must still be found afterwards.
    const auto next = store.addStats (1.0, 1, 0, 0);
    EXPECT_EQ (next.status, StoreStatus::ok) << what << ": the next transaction is not blocked";

    const auto contents = folderContents (folder);
    EXPECT_TRUE (keptSomewhere (contents, damagedMain)) << what;
    EXPECT_TRUE (keptSomewhere (contents, damagedBackup)) << what;
    EXPECT_EQ (store.readSnapshot().status, StoreStatus::ok) << what;
}

TEST (StoreFaults, AResetMakesTheExpectedCalls)
{
    TempFolder folder;
    prepareDamagedFiles (folder.file());

    FaultyFileSystem fileSystem;
    SharedStore store (fileSystem);
    store.open (folder.file());
    const auto result = store.addStats (1.0, 1, 0, 0);
    EXPECT_TRUE (result.committed);
    EXPECT_TRUE (result.wasReset);
    EXPECT_EQ (fileSystem.calls, resetSequence);
}

TEST (StoreFaults, FailingAnyStepOfAResetLeavesTheDamagedFilesWhereTheyWere)
{
    for (int step = 0; step < (int) resetSequence.size(); ++step)
    {
        const auto what = "failing " + resetSequence[(std::size_t) step];
        TempFolder folder;
        prepareDamagedFiles (folder.file());

        FaultyFileSystem fileSystem;
        fileSystem.faultAt = step;
        SharedStore store (fileSystem);
        store.open (folder.file());
        const auto result = store.addStats (1.0, 1, 0, 0);

        // A folder sync fails after its rename is done, so the commit goes on and stands.
        const bool committed = resetSequence[(std::size_t) step] == "sync folder";
        EXPECT_EQ (result.status, committed ? StoreStatus::ok : StoreStatus::writeFailed) << what;
        EXPECT_EQ (result.committed, committed) << what;
        // Set even when the write failed, since it tells what the commit found and not what it
        // achieved.
        EXPECT_TRUE (result.wasReset) << what;

        // Failing at step 8 comes after the renames at 4 and 6 have moved both files aside, so the
        // commit must have moved them back for these checks to hold.
        if (! committed)
        {
            // Readers still find the store unreadable, to be reset: not a fresh one.
            EXPECT_EQ (readBytes (store.mainFile()), damagedMain) << what;
            EXPECT_EQ (readBytes (store.backupFile()), damagedBackup) << what;

            SharedStore reader;
            reader.open (folder.file());
            EXPECT_EQ (reader.readSnapshot().status, StoreStatus::reset) << what;
        }

        expectResetCarriesOn (folder.file(), what);
    }
}

TEST (StoreFaults, StoppingAtAnyStepOfAResetLosesNothing)
{
    for (const auto* fault : { "stop", "half" })
    {
        for (int step = 0; step <= (int) resetSequence.size(); ++step)
        {
            const bool reached = step < (int) resetSequence.size();
            const auto what = std::string (fault) + " at " + (reached ? resetSequence[(std::size_t) step] : "the end");

            if (std::string (fault) == "half" && reached && resetSequence[(std::size_t) step].rfind ("write", 0) != 0)
                continue;

            TempFolder folder;
            prepareDamagedFiles (folder.file());

            test::ChildProcess child ({ "faulty-commit", folder.file().getFullPathName().toStdString(),
                                        std::to_string (step), fault });
            const auto output = child.readAll();
            EXPECT_EQ (child.wait(), reached ? 42 : 0) << what << ": " << output;

            // A stopped process cannot move anything back, so here, unlike after a failed step, a
            // damaged file may be under either name.
            const auto contents = folderContents (folder.file());
            EXPECT_TRUE (keptSomewhere (contents, damagedMain)) << what << ": at its name or aside";
            EXPECT_TRUE (keptSomewhere (contents, damagedBackup)) << what << ": at its name or aside";

            // From step 9 on the new main file is in place. It was built from empty data, so the
            // child's single commit shows as a merge count of 1.
            if (step > resetFinalReplaceCall)
            {
                SharedStore reader;
                reader.open (folder.file());
                EXPECT_EQ (reader.readSnapshot().data.mergeCount, 1) << what << ": the commit landed";
            }

            expectResetCarriesOn (folder.file(), what);
        }
    }
}

TEST (StoreFaults, AStaleBackupTemporaryFileIsReplaced)
{
    TempFolder folder;
    prepareTwoCommits (folder.file());

    SharedStore store;
    store.open (folder.file());
    // Leftovers such as a stopped commit can leave. The next commit must begin both files afresh,
    // or old bytes would be renamed into place with the new ones.
    test::writeBytes (store.backupTempFile(), "left over");
    test::writeBytes (store.tempFile(), "also left over, and longer than that");

    // Read before the commit, because the backup receives the main file as it was until then, at
    // revision 2.
    const auto main = readBytes (store.mainFile());
    ASSERT_TRUE (store.addStats (1.0, 1, 0, 0).committed);
    EXPECT_EQ (readBytes (store.backupFile()), main);
    EXPECT_FALSE (store.backupTempFile().exists());
    EXPECT_FALSE (store.tempFile().exists());
}

} // namespace
} // namespace solvane
