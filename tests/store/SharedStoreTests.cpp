/*
 * Runs real transactions against a shared JSON store in temporary folders, then compares the
 * returned status and revision with the bytes that reached the main, backup and temporary files. A
 * typical test builds an OpenStore, seeds it with discover or writeBytes, runs one operation and
 * reads the result back with readData, which parses the file without going through the store.
 * Failures come from a FaultyFileSystem given to the store, from allocations made to fail, or from
 * a child process that holds the lock. The everyOperation table drives the allocation and
 * re-entrancy tests and part of the exception test; after an armed run, allocateNormally has to
 * come before the test's own checks, because those allocate too.
 */
#include "FailingAllocations.h"
#include "StoreTestSupport.h"

#include "store/PresetRecord.h"
#include "store/SharedStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace solvane
{
namespace
{

using test::readBytes;
using test::TempFolder;
using test::writeBytes;

constexpr auto int64Max = std::numeric_limits<juce::int64>::max();

// The lock file is left out, so a transaction that took the lock but wrote nothing still passes.
bool noStoreFiles (const SharedStore& store)
{
    return ! store.mainFile().exists() && ! store.backupFile().exists() && ! store.tempFile().exists()
           && ! store.backupTempFile().exists();
}

// A parse failure is recorded without stopping the test, so the caller goes on with whatever the
// parser left in data. The text ends at the first zero byte, because it is passed on as a C
// string.
SharedData readData (const juce::File& file)
{
    SharedData data;
    EXPECT_TRUE (parseSharedData (juce::String::fromUTF8 (readBytes (file).c_str()), data)) << file.getFullPathName();
    return data;
}

// Bypasses the store: no lock is taken, no backup is made and the revision is written exactly as
// given. That lets a test set up states such as a backup at revision 5 with no matching main file.
void writeData (const juce::File& file, const SharedData& data) { writeBytes (file, sharedDataToJson (data).toStdString()); }

// Builds a preset with the first count cells alive. The count must not exceed 24, the size of the
// array, since the loop does not check it. Ids and positions differ per cell, so recordOfCells (3)
// has x values 0, 0.01 and 0.02 and a mixed-up order would show.
juce::var recordOfCells (int count)
{
    std::array<Cell, 24> cells {};

    for (int i = 0; i < count; ++i)
    {
        cells[(std::size_t) i].alive = true;
        cells[(std::size_t) i].id = (std::uint32_t) i;
        cells[(std::size_t) i].x = 0.01 * i;
    }

    return presetVarFromCells (cells, {});
}

// A store on a fresh folder.
struct OpenStore
{
    // The file system is taken by reference and tests change its faults after the store is open,
    // so a FaultyFileSystem has to be declared before the OpenStore that uses it.
    explicit OpenStore (platform::FileSystem& fileSystem = platform::systemFileSystem()) : store (fileSystem)
    {
        store.open (folder.file());
    }

    // Declared before the store, so it is constructed first and destroyed last: the folder is
    // still there while the store shuts down.
    TempFolder folder;
    SharedStore store;
};

// Returns whether the call wrote a new revision, not whether the key is known. Repeating a key
// with the same or a later time gives false, so a test that wants a second commit on one key
// passes a time below the default 5, such as 4 or 1.
bool discover (SharedStore& store, const char* key, juce::int64 time = 5)
{
    return store.recordDiscovery (key, time).committed;
}

// Covers two ways of having no usable folder: open was never called, or it was called with a path
// that cannot be created. Both must give failure from reads and writes alike, without crashing on
// a lock or path that was never set up.
TEST (SharedStore, UnopenedOrUncreatableStoreFailsEverything)
{
    SharedStore store;
    EXPECT_FALSE (store.available());
    EXPECT_EQ (store.lastStatus(), StoreStatus::failure);
    EXPECT_EQ (store.update ([] (SharedData&) { return true; }).status, StoreStatus::failure);
    EXPECT_EQ (store.readSnapshot().status, StoreStatus::failure);
    EXPECT_EQ (store.savePresetSlot (0, recordOfCells (1)).status, StoreStatus::failure);
    EXPECT_EQ (store.addStats (1, 0, 0, 0).status, StoreStatus::failure);
    EXPECT_EQ (store.lastStatus(), StoreStatus::failure);
    EXPECT_FALSE (store.currentIdentity().exists);

    TempFolder folder;
    // A regular file stands where a parent directory would be needed, so creating the folder fails
    // whatever the permissions of the user running the test.
    writeBytes (folder.child ("plain"), "x");
    store.open (folder.child ("plain").getChildFile ("Solvane"));
    EXPECT_FALSE (store.available());
    EXPECT_EQ (store.recordDiscovery ("moon|#AFB5BE", 1).status, StoreStatus::failure);
    EXPECT_EQ (store.readSnapshot().status, StoreStatus::failure);
    EXPECT_EQ (store.lastStatus(), StoreStatus::failure);
}

TEST (SharedStore, OpensTheDefaultFolderUnderTheDataHome)
{
    TempFolder folder;
    const char* previous = std::getenv ("XDG_DATA_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the same variable.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv ("XDG_DATA_HOME", folder.file().getFullPathName().toRawUTF8(), 1);

    SharedStore store;
    store.open();

    // The environment is put back before the checks, so later tests in this process see the value
    // they started with. An unset variable is not the same as an empty one, hence the two
    // branches.
    if (previous != nullptr)
        ::setenv ("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv ("XDG_DATA_HOME");

    EXPECT_TRUE (store.available());
    EXPECT_EQ (store.folder(), folder.child ("Solvane"));
    EXPECT_TRUE (folder.child ("Solvane").isDirectory());
    EXPECT_EQ (store.mainFile().getFileName(), "solvane.shared.v1.json");
    EXPECT_EQ (store.backupFile().getFileName(), "solvane.shared.v1.json.bak");
    EXPECT_EQ (store.tempFile().getFileName(), "solvane.shared.v1.json.tmp");
    EXPECT_EQ (store.backupTempFile().getFileName(), "solvane.shared.v1.json.bak.tmp");
    EXPECT_EQ (store.lockFile().getFileName(), "solvane.shared.v1.lock");
}

// Spells out the whole file byte for byte: CRLF line ends, two-space indentation, no line end
// after the last brace, the time as 0.0 but the counters as plain integers. A change to the writer
// that still parses correctly will fail against this text.
std::string expectedFileAfterOneDiscovery()
{
    std::string nulls;

    // Twelve empty slots, with a comma after the first eleven only, as JSON allows none after the
    // last element.
    for (int i = 0; i < 12; ++i)
        nulls += std::string ("    null") + (i < 11 ? "," : "") + "\r\n";

    return "{\r\n"
           "  \"version\": 2,\r\n"
           "  \"revision\": 1,\r\n"
           "  \"discovered\": {\r\n"
           "    \"moon|#AFB5BE\": 1700000000000\r\n"
           "  },\r\n"
           "  \"pipetteSeen\": [],\r\n"
           "  \"presets\": [\r\n"
           + nulls +
           "  ],\r\n"
           "  \"stats\": {\r\n"
           "    \"incubationTime\": 0.0,\r\n"
           "    \"mergeCount\": 0,\r\n"
           "    \"splitCount\": 0,\r\n"
           "    \"spawnCount\": 0\r\n"
           "  }\r\n"
           "}";
}

TEST (SharedStore, FirstCommitWritesRevisionOneAndNoBackup)
{
    OpenStore s;
    const auto result = s.store.recordDiscovery ("moon|#AFB5BE", 1700000000000);

    EXPECT_EQ (result.status, StoreStatus::ok);
    EXPECT_TRUE (result.committed);
    EXPECT_FALSE (result.wasReset);
    EXPECT_EQ (result.revision, 1);
    EXPECT_EQ (readBytes (s.store.mainFile()), expectedFileAfterOneDiscovery());
    // There was no earlier main file to copy, so the first commit leaves no backup behind.
    EXPECT_FALSE (s.store.backupFile().exists());
    EXPECT_FALSE (s.store.backupTempFile().exists());
    EXPECT_EQ (s.store.lastStatus(), StoreStatus::ok);
}

TEST (SharedStore, EachCommitBacksUpTheMainFileItRead)
{
    OpenStore s;
    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));
    const auto first = readBytes (s.store.mainFile());

    const auto second = s.store.addStats (2.5, 1, 2, 3);
    EXPECT_EQ (second.status, StoreStatus::ok);
    EXPECT_EQ (second.revision, 2);
    // The backup stays one commit behind the main file: here it holds revision 1 while the main
    // file holds revision 2, and after the third commit below it holds revision 2.
    EXPECT_EQ (readBytes (s.store.backupFile()), first);

    const auto data = readData (s.store.mainFile());
    EXPECT_EQ (data.revision, 2);
    EXPECT_EQ (data.discovered.count ("moon|#AFB5BE"), 1u);
    EXPECT_EQ (data.incubationTime, 2.5);
    EXPECT_EQ (data.spawnCount, 3);

    const auto secondMain = readBytes (s.store.mainFile());
    ASSERT_TRUE (discover (s.store, "star|#FCDA6F"));
    EXPECT_EQ (readBytes (s.store.backupFile()), secondMain);
}

// A mutation that returns false says it changed nothing. The result then carries the revision
// already on disk, 0 when there is no file and 1 after the first commit, and committed stays
// false.
TEST (SharedStore, UnchangedTransactionsWriteNothing)
{
    OpenStore s;
    const auto never = [] (SharedData&) { return false; };

    const auto onEmpty = s.store.update (never);
    EXPECT_EQ (onEmpty.status, StoreStatus::unchanged);
    EXPECT_EQ (onEmpty.revision, 0);
    EXPECT_TRUE (noStoreFiles (s.store)) << "no file is created for nothing";

    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));
    const auto bytes = readBytes (s.store.mainFile());
    const auto identity = s.store.currentIdentity();

    const auto onGood = s.store.update (never);
    EXPECT_EQ (onGood.status, StoreStatus::unchanged);
    EXPECT_EQ (onGood.revision, 1);
    EXPECT_FALSE (onGood.committed);
    // Comparing identities catches a file that was replaced by one with the same content, which
    // the byte comparison below would miss.
    EXPECT_EQ (s.store.currentIdentity(), identity);
    EXPECT_EQ (readBytes (s.store.mainFile()), bytes);
    EXPECT_EQ (s.store.lastStatus(), StoreStatus::unchanged);
}

// Walks one store through three read results: fresh when no file exists, ok when the main file
// parses, and reset when neither the main file nor the backup can be used.
TEST (SharedStore, SnapshotsTellFreshOkAndReset)
{
    OpenStore s;
    auto snapshot = s.store.readSnapshot();
    EXPECT_EQ (snapshot.status, StoreStatus::fresh);
    EXPECT_FALSE (snapshot.identity.exists);
    EXPECT_TRUE (noStoreFiles (s.store));

    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));
    snapshot = s.store.readSnapshot();
    EXPECT_EQ (snapshot.status, StoreStatus::ok);
    EXPECT_EQ (snapshot.data.revision, 1);
    EXPECT_TRUE (snapshot.identity.exists);
    EXPECT_EQ (snapshot.identity, s.store.currentIdentity());
    EXPECT_EQ (snapshot.identity.size, (std::uint64_t) s.store.mainFile().getSize());

    // A replaced file has a new identity even when its size is unchanged.
    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE", 4));
    // The time went from 5 to 4 and the revision from 1 to 2, so both files have the same length
    // and a check of the size alone would take them for one.
    EXPECT_NE (s.store.currentIdentity(), snapshot.identity);

    writeBytes (s.store.mainFile(), "garbage");
    // The backup has to be damaged as well, because a readable one would be used in place of the
    // main file and the status would be ok.
    writeBytes (s.store.backupFile(), "{");
    snapshot = s.store.readSnapshot();
    EXPECT_EQ (snapshot.status, StoreStatus::reset);
    EXPECT_EQ (snapshot.data.revision, 0);
    // A read alone is enough to mark the store, even though it sets no file aside and writes
    // nothing.
    EXPECT_TRUE (s.store.wasReset());
    EXPECT_EQ (readBytes (s.store.mainFile()), "garbage") << "a read changes nothing on disk";
}

TEST (SharedStore, ResetKeepsTheUnreadableFilesAside)
{
    OpenStore s;
    writeBytes (s.store.mainFile(), "{\"version\": 2, \"revision\": 7");
    writeBytes (s.store.backupFile(), "not json");

    const auto result = s.store.update ([] (SharedData&) { return false; });
    EXPECT_EQ (result.status, StoreStatus::ok) << "after a reset even an unchanged transaction writes";
    EXPECT_TRUE (result.committed);
    EXPECT_TRUE (result.wasReset);
    // Counting starts over from 0, so the first commit is revision 1. The 7 that can still be seen
    // in the damaged text is not trusted.
    EXPECT_EQ (result.revision, 1);
    EXPECT_TRUE (s.store.wasReset());

    const auto main = s.store.mainFile().getFullPathName();
    EXPECT_EQ (readBytes (juce::File (main + ".unreadable")), "{\"version\": 2, \"revision\": 7");
    EXPECT_EQ (readBytes (juce::File (main + ".bak.unreadable")), "not json");
    EXPECT_EQ (readData (s.store.mainFile()).revision, 1);
    // The damaged backup was moved aside and no new one was made, since there was no readable main
    // file to back up.
    EXPECT_FALSE (s.store.backupFile().exists());

    // A second reset does not replace the first copy.
    writeBytes (s.store.mainFile(), "[]");
    // The text is valid JSON but not an object, which counts as unreadable. With no backup left by
    // the first reset, damaging the main file alone causes the second one.
    EXPECT_TRUE (s.store.addStats (1, 0, 0, 0).wasReset);
    EXPECT_EQ (readBytes (juce::File (main + ".unreadable")), "{\"version\": 2, \"revision\": 7");
    EXPECT_EQ (readBytes (juce::File (main + ".unreadable-2")), "[]");

    // The store stays marked for its whole life, the next result does not.
    const auto next = s.store.addStats (1, 0, 0, 0);
    EXPECT_FALSE (next.wasReset);
    EXPECT_TRUE (s.store.wasReset());
}

TEST (SharedStore, OnlyTheNewestEightUnreadableCopiesAreKept)
{
    OpenStore s;
    const auto main = s.store.mainFile().getFullPathName();
    // The first copy has no number in its name, the second ends in -2 and so on up to -8.
    const auto copy = [&main] (int n) { return juce::File (main + ".unreadable" + (n == 1 ? "" : "-" + juce::String (n))); };
    const auto damaged = [] (int n) { return "damaged " + std::to_string (n); };

    for (int reset = 1; reset <= 11; ++reset)
    {
        // The commit after the previous reset left no backup, so there is nothing to fall back on
        // and each round ends in a reset.
        writeBytes (s.store.mainFile(), damaged (reset));
        const auto result = s.store.addStats (1, 0, 0, 0);
        EXPECT_EQ (result.status, StoreStatus::ok) << "reset " << reset << ": a full set of copies never blocks a commit";
        EXPECT_TRUE (result.wasReset) << "reset " << reset;

        // The copies run from the oldest kept to the newest.
        const int kept = std::min (reset, 8);

        // Once eight copies exist, the oldest is dropped and the others move down by one. After
        // reset 11, kept is 8 and copy n holds damage 3 + n: copy 1 has number 4 and copy 8 has
        // number 11. Before the set is full, copy n holds damage n and the names above it do not
        // exist, which readBytes gives as an empty string.
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ (readBytes (copy (n)), n <= kept ? damaged (reset - kept + n) : "") << "reset " << reset << ", copy " << n;

        EXPECT_FALSE (copy (9).exists());
    }
}

TEST (SharedStore, CorruptMainIsRebuiltFromTheBackup)
{
    OpenStore s;
    SharedData good;
    good.revision = 5;
    good.discovered["bell|#FCD9EC"] = 11;
    writeData (s.store.backupFile(), good);
    const auto backupBytes = readBytes (s.store.backupFile());
    writeBytes (s.store.mainFile(), "{\"version\": 2, \"revision\": 9, \"discovered\": {");

    EXPECT_EQ (s.store.readSnapshot().status, StoreStatus::ok);

    const auto result = s.store.recordDiscovery ("moon|#AFB5BE", 3);
    EXPECT_EQ (result.status, StoreStatus::ok);
    EXPECT_FALSE (result.wasReset);
    // The next revision follows the backup's 5, not the 9 in the damaged main file, because only
    // parsed data counts.
    EXPECT_EQ (result.revision, 6);

    const auto data = readData (s.store.mainFile());
    EXPECT_EQ (data.discovered.size(), 2u);
    EXPECT_EQ (data.discovered.at ("bell|#FCD9EC"), 11);
    EXPECT_EQ (readBytes (s.store.backupFile()), backupBytes) << "the backup keeps its bytes";
    // The damaged main file is set aside here too, although falling back to the backup is not a
    // reset.
    EXPECT_EQ (readBytes (juce::File (s.store.mainFile().getFullPathName() + ".unreadable")),
               "{\"version\": 2, \"revision\": 9, \"discovered\": {");
    EXPECT_FALSE (s.store.wasReset());
}

TEST (SharedStore, VersionOneIsRewrittenAsVersionTwo)
{
    OpenStore s;
    const std::string version1 = R"({"version": 1, "discovered": {"moon|#AFB5BE": 4},
        "presets": [{"savedAt": 5, "data": {"cells": []}}, {"savedAt": 9.0, "data": null}]})";
    writeBytes (s.store.mainFile(), version1);

    const auto result = s.store.addStats (1, 0, 0, 0);
    EXPECT_EQ (result.status, StoreStatus::ok);
    // Version 1 has no revision of its own. Its savedAt values 5 and 9 become slot revisions and
    // the file is taken to stand at 9, so this commit is 10. Starting from 0 instead would give
    // the file a revision below those of its own slots.
    EXPECT_EQ (result.revision, 10);

    const auto data = readData (s.store.mainFile());
    EXPECT_EQ (data.version, 2);
    EXPECT_EQ (data.revision, 10);
    EXPECT_EQ (data.presets[0].revision, 5);
    EXPECT_EQ (data.presets[1].revision, 9);
    EXPECT_EQ (data.discovered.at ("moon|#AFB5BE"), 4);
    // The backup is a plain copy of the bytes that were read, so the version 1 text survives the
    // rewrite unconverted.
    EXPECT_EQ (readBytes (s.store.backupFile()), version1);
}

TEST (SharedStore, FilesOfANewerVersionAreNeverWrittenOver)
{
    OpenStore s;
    const std::string newer = R"({"version": 3, "revision": 12, "somethingNew": []})";
    writeBytes (s.store.mainFile(), newer);

    EXPECT_EQ (s.store.addStats (1, 1, 1, 1).status, StoreStatus::invalid);
    EXPECT_EQ (s.store.savePresetSlot (0, recordOfCells (2)).status, StoreStatus::invalid);
    // Even a transaction that changes nothing reports invalid, not unchanged, so a caller learns
    // that the store cannot be used.
    EXPECT_EQ (s.store.update ([] (SharedData&) { return false; }).status, StoreStatus::invalid);
    EXPECT_EQ (s.store.readSnapshot().status, StoreStatus::invalid);
    EXPECT_EQ (s.store.lastStatus(), StoreStatus::invalid);
    EXPECT_EQ (readBytes (s.store.mainFile()), newer);
    EXPECT_FALSE (s.store.tempFile().exists());
    EXPECT_FALSE (s.store.wasReset());

    // The same when only the backup is of the newer version.
    s.store.mainFile().deleteFile();
    writeBytes (s.store.backupFile(), newer);
    // With the main file gone the store looks at the backup and must stop there as well. Treating
    // the folder as empty would create a version 2 main file beside data it does not understand.
    EXPECT_EQ (s.store.addStats (1, 1, 1, 1).status, StoreStatus::invalid);
    EXPECT_FALSE (s.store.mainFile().exists());
}

TEST (SharedStore, AnUnreadableMainFileIsAFailureNotAFallBack)
{
    test::FaultyFileSystem fileSystem;
    OpenStore s (fileSystem);
    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));
    ASSERT_TRUE (discover (s.store, "star|#FCDA6F"));
    const auto main = readBytes (s.store.mainFile());
    const auto backup = readBytes (s.store.backupFile());
    const auto mainPath = s.store.mainFile().getFullPathName().toStdString();

    // Only the main path gets an outcome of its own; for other paths the empty optional leaves the
    // read as it is. The readBytes helper takes just a file and does not pass through this object,
    // so the checks below still see the real content.
    fileSystem.readOverride = [mainPath] (const std::string& path) -> std::optional<platform::ReadOutcome>
    {
        if (path == mainPath)
            return platform::ReadOutcome::ioError;

        return std::nullopt;
    };

    // The backup is readable but one commit old. Falling back to it on a read error that may pass
    // would lose the latest commit at the next write, so the operation stops instead.
    EXPECT_EQ (s.store.addStats (1, 0, 0, 0).status, StoreStatus::failure);
    EXPECT_EQ (s.store.readSnapshot().status, StoreStatus::failure);
    EXPECT_EQ (readBytes (s.store.mainFile()), main);
    EXPECT_EQ (readBytes (s.store.backupFile()), backup);

    // An I/O error on the backup after a corrupt main is a failure too.
    fileSystem.readOverride = [mainPath] (const std::string& path) -> std::optional<platform::ReadOutcome>
    {
        // This outcome counts as a damaged main file, so the store goes on to the backup, where
        // the I/O error then ends the operation. Taking that error for a second damaged file would
        // cause a reset.
        if (path == mainPath)
            return platform::ReadOutcome::tooLarge;

        return platform::ReadOutcome::ioError;
    };

    EXPECT_EQ (s.store.addStats (1, 0, 0, 0).status, StoreStatus::failure);
    EXPECT_EQ (readBytes (s.store.mainFile()), main);
    EXPECT_FALSE (s.store.wasReset());
}

TEST (SharedStore, SomethingOtherThanAFileAtTheMainPathIsRefusedWithoutBlocking)
{
    OpenStore s;
    // Opening a FIFO for reading normally waits until a writer appears, and there is none here. A
    // store that opened the path in the ordinary way would hang the test rather than fail it.
    ASSERT_EQ (::mkfifo (s.store.mainFile().getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_EQ (s.store.readSnapshot().status, StoreStatus::failure);
    EXPECT_EQ (s.store.addStats (1, 0, 0, 0).status, StoreStatus::failure);
    // Something does exist at the path, but the identity only counts regular files.
    EXPECT_FALSE (s.store.currentIdentity().exists);
}

// A discovery keeps the earliest time seen for its key. From 100, another 100 and then 200 change
// nothing and leave revision 1, while 50 commits.
TEST (SharedStore, DiscoveriesOnlyMoveEarlier)
{
    OpenStore s;
    EXPECT_EQ (s.store.recordDiscovery ("moon|#AFB5BE", 100).status, StoreStatus::ok);
    EXPECT_EQ (s.store.recordDiscovery ("moon|#AFB5BE", 100).status, StoreStatus::unchanged);

    const auto later = s.store.recordDiscovery ("moon|#AFB5BE", 200);
    EXPECT_EQ (later.status, StoreStatus::unchanged);
    EXPECT_EQ (later.revision, 1);

    EXPECT_EQ (s.store.recordDiscovery ("moon|#AFB5BE", 50).status, StoreStatus::ok);
    EXPECT_EQ (readData (s.store.mainFile()).discovered.at ("moon|#AFB5BE"), 50);

    const auto lockFile = s.store.lockFile();
    // The commits above created the lock file. It is removed so that its absence after the next
    // two calls shows they were refused before any locking.
    lockFile.deleteFile();
    // The key has lower-case hex digits; the next call has the same key in upper case and is
    // refused for its negative time instead.
    EXPECT_EQ (s.store.recordDiscovery ("normal|#a9d1fd", 1).status, StoreStatus::invalid);
    EXPECT_EQ (s.store.recordDiscovery ("normal|#A9D1FD", -1).status, StoreStatus::invalid);
    EXPECT_EQ (s.store.lastStatus(), StoreStatus::invalid);
    EXPECT_FALSE (lockFile.exists()) << "refused arguments take no lock";
}

TEST (SharedStore, SeenKeysMergeBySetUnion)
{
    OpenStore s;
    const auto add = [&s] (juce::StringArray keys)
    {
        // The mutation passes on whether a key was added, which decides between ok and unchanged.
        // That is why adding only a known key does not commit, while a list with one new key among
        // known ones does.
        return s.store.update ([keys] (SharedData& data) { return addPipetteSeenKeys (data, keys); });
    };

    EXPECT_EQ (add ({ "moon|#AFB5BE", "bell|#FCD9EC" }).status, StoreStatus::ok);
    EXPECT_EQ (add ({ "bell|#FCD9EC" }).status, StoreStatus::unchanged);
    EXPECT_EQ (add ({ "bell|#FCD9EC", "star|#FCDA6F" }).status, StoreStatus::ok);
    EXPECT_EQ (readData (s.store.mainFile()).pipetteSeen,
               (std::set<juce::String> { "bell|#FCD9EC", "moon|#AFB5BE", "star|#FCDA6F" }));
}

TEST (SharedStore, StatisticsAddSaturatingDeltas)
{
    OpenStore s;
    EXPECT_EQ (s.store.addStats (0.0, 0, 0, 0).status, StoreStatus::unchanged);
    EXPECT_FALSE (s.store.lockFile().exists()) << "all-zero deltas take no lock";

    // A time that is not finite refuses the whole call: the valid merge delta of 1 is not applied
    // on its own.
    EXPECT_EQ (s.store.addStats (std::nan (""), 1, 0, 0).status, StoreStatus::invalid);
    EXPECT_EQ (s.store.addStats (INFINITY, 1, 0, 0).status, StoreStatus::invalid);
    EXPECT_TRUE (noStoreFiles (s.store));

    ASSERT_EQ (s.store.addStats (10.0, int64Max - 1, 5, 7).status, StoreStatus::ok);
    // Each total stays within its range separately: 10 - 4 gives 6, the merge count would pass the
    // largest 64-bit value and stops there, 5 - 3 gives 2, and 7 - 9 would be -2 and becomes 0.
    ASSERT_EQ (s.store.addStats (-4.0, 5, -3, -9).status, StoreStatus::ok);
    auto data = readData (s.store.mainFile());
    EXPECT_EQ (data.incubationTime, 6.0);
    EXPECT_EQ (data.mergeCount, int64Max);
    EXPECT_EQ (data.splitCount, 2);
    EXPECT_EQ (data.spawnCount, 0);

    // The largest 64-bit value plus the smallest is -1, so the merge count ends at 0, as does the
    // time at 6 - 100.
    ASSERT_EQ (s.store.addStats (-100.0, std::numeric_limits<juce::int64>::min(), 0, 0).status, StoreStatus::ok);
    data = readData (s.store.mainFile());
    EXPECT_EQ (data.incubationTime, 0.0);
    EXPECT_EQ (data.mergeCount, 0);

    // A saturated time reads back saturated, not as infinity that the reader would turn into 0.
    ASSERT_EQ (s.store.addStats (std::numeric_limits<double>::max(), 0, 0, 0).status, StoreStatus::ok);
    // The time is already at its limit, and a further large delta has to leave it exactly there.
    ASSERT_EQ (s.store.addStats (1e308, 0, 0, 0).status, StoreStatus::ok);
    EXPECT_EQ (readData (s.store.mainFile()).incubationTime, maxIncubationSeconds);
    EXPECT_EQ (s.store.readSnapshot().data.incubationTime, maxIncubationSeconds);
}

TEST (SharedStore, SaturatingArithmetic)
{
    constexpr double largestDouble = std::numeric_limits<double>::max();
    // A current value that is negative or not finite counts as 0, so -5 + 2 gives 2, and a delta
    // that is not finite counts as 0, so 3 + NaN gives 3. The sum is then held between 0 and
    // maxIncubationSeconds.
    const double seconds[][3] = {
        // current, delta, sum
        { maxIncubationSeconds, maxIncubationSeconds, maxIncubationSeconds },
        { largestDouble, 0.0, maxIncubationSeconds },    // saturated below what reads back as infinity
        { 1.0, largestDouble, maxIncubationSeconds },
        { maxIncubationSeconds, -1e300, maxIncubationSeconds - 1e300 },
        { -5.0, 2.0, 2.0 },
        { NAN, 2.0, 2.0 },
        { INFINITY, 2.0, 2.0 },
        { 3.0, NAN, 3.0 },
        { 3.0, -INFINITY, 3.0 },
        { 3.0, -5.0, 0.0 },
    };

    for (const auto& [current, delta, sum] : seconds)
        EXPECT_EQ (addSecondsSaturating (current, delta), sum) << current << " + " << delta;

    // The integer version holds its result between 0 and the largest 64-bit value, so 5 - 6 gives
    // 0 and not -1.
    EXPECT_EQ (saturatingAdd (int64Max, 1), int64Max);
    EXPECT_EQ (saturatingAdd (5, -5), 0);
    EXPECT_EQ (saturatingAdd (5, -6), 0);
    // The smallest 64-bit value has no positive counterpart, so code that negates the delta before
    // comparing would overflow on this case.
    EXPECT_EQ (saturatingAdd (5, std::numeric_limits<juce::int64>::min()), 0);
    EXPECT_EQ (saturatingAdd (int64Max, std::numeric_limits<juce::int64>::min() + 1), 0);
}

TEST (SharedStore, PresetSlotsSaveAndClear)
{
    OpenStore s;
    // There are twelve slots numbered from 0, so 12 is the first index out of range. It is refused
    // before any file is written.
    EXPECT_EQ (s.store.savePresetSlot (12, recordOfCells (1)).status, StoreStatus::invalid);
    EXPECT_EQ (s.store.clearPresetSlot (12).status, StoreStatus::invalid);
    EXPECT_TRUE (noStoreFiles (s.store));

    const auto cleared = s.store.clearPresetSlot (4);
    EXPECT_EQ (cleared.status, StoreStatus::ok) << "clearing an empty slot still commits";
    // The slot takes the revision of the commit that cleared it, which is how a cleared slot
    // differs from one that was never used and stays at 0.
    EXPECT_EQ (cleared.slot.revision, 1);
    EXPECT_TRUE (cleared.slot.data.isVoid());

    const auto record = recordOfCells (3);
    const auto saved = s.store.savePresetSlot (7, record);
    EXPECT_EQ (saved.status, StoreStatus::ok);
    EXPECT_TRUE (saved.committed);
    EXPECT_EQ (saved.revision, 2);
    EXPECT_EQ (saved.slot.revision, 2);
    // Compared as JSON text, because two juce::var values that hold objects are equal only when
    // they share the same object.
    EXPECT_EQ (sharedJsonText (saved.slot.data), sharedJsonText (record));

    const auto data = readData (s.store.mainFile());
    EXPECT_EQ (data.presets[4].revision, 1);
    EXPECT_TRUE (data.presets[4].data.isVoid());
    EXPECT_EQ (data.presets[7].revision, 2);
    EXPECT_EQ (sharedJsonText (data.presets[7].data), sharedJsonText (record));
    EXPECT_EQ (data.presets[0].revision, 0);

    // Parsed as plain JSON, since SharedData shows void data both for a cleared slot and for one
    // never used. In the file the first is an object and the second is null.
    const auto tree = juce::JSON::parse (juce::String::fromUTF8 (readBytes (s.store.mainFile()).c_str()));
    EXPECT_TRUE (tree["presets"][4].isObject()) << "a cleared slot is an object with null data";
    EXPECT_TRUE (tree["presets"][4]["data"].isVoid());
    EXPECT_TRUE (tree["presets"][0].isVoid());
}

TEST (SharedStore, PresetDataLimitAtTheBoundary)
{
    OpenStore s;
    // The limit applies to the JSON text, where the quotes add two bytes to the string. A size of
    // 49152 therefore means 49150 letters, which is the length checked at the end.
    const auto ofTextSize = [] (int bytes) { return juce::var (juce::String::repeatedString ("p", bytes - 2)); };

    EXPECT_EQ (s.store.savePresetSlot (0, ofTextSize (49152)).status, StoreStatus::ok);
    EXPECT_EQ (s.store.savePresetSlot (1, ofTextSize (49153)).status, StoreStatus::invalid);
    EXPECT_EQ (s.store.lastStatus(), StoreStatus::invalid);

    const auto data = readData (s.store.mainFile());
    // The refused save of slot 1 did not use up a revision.
    EXPECT_EQ (data.revision, 1);
    EXPECT_EQ (data.presets[0].data.toString().length(), 49150) << "what the store saves, it reads back";
}

TEST (SharedStore, NothingUnreadableIsEverWritten)
{
    OpenStore s;
    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));
    const auto before = readBytes (s.store.mainFile());

    // Too deep for the reader once inside the file, though small.
    juce::var deep = juce::Array<juce::var>();

    // Each pass wraps the previous value in one more array, giving 31 nested levels after 30
    // passes. The text is still tiny, so only the depth can be the reason for refusal.
    for (int i = 0; i < 30; ++i)
        deep = juce::Array<juce::var> { deep };

    const auto tooDeep = s.store.savePresetSlot (0, deep);
    EXPECT_EQ (tooDeep.status, StoreStatus::invalid);
    // The result names the revision this commit would have had, although the file stays at 1.
    EXPECT_EQ (tooDeep.revision, 2);
    EXPECT_FALSE (tooDeep.committed);

    // Not JSON at all once written.
    EXPECT_EQ (s.store.savePresetSlot (0, juce::var::undefined()).status, StoreStatus::invalid);

    // Too many tokens: each slot fits, together they do not.
    juce::Array<juce::var> zeros;

    for (int i = 0; i < 8000; ++i)
        zeros.add (0);

    StoreStatus last = StoreStatus::ok;

    // Stops at the first slot that is refused. If all twelve were accepted, last would still be ok
    // and the check below would fail.
    for (std::uint32_t slot = 0; slot < 12 && last == StoreStatus::ok; ++slot)
        last = s.store.savePresetSlot (slot, zeros).status;

    EXPECT_EQ (last, StoreStatus::invalid);
    EXPECT_GT (readData (s.store.mainFile()).revision, 1) << "the slots that fitted were saved";

    // Over the file's size limit.
    writeBytes (s.store.mainFile(), before);
    // The main file was just put back to revision 1, which is why this refused commit reports 2
    // whatever the slot saves above reached.
    const auto huge = s.store.update ([] (SharedData& data)
    {
        // The keys go straight into the set, so nothing filters them before the size of the
        // finished file is checked.
        for (int i = 0; i < 70000; ++i)
            data.pipetteSeen.insert ("key " + juce::String (i));

        return true;
    });

    EXPECT_EQ (huge.status, StoreStatus::invalid);
    EXPECT_EQ (huge.revision, 2);
    EXPECT_EQ (readBytes (s.store.mainFile()), before);
}

TEST (SharedStore, RevisionAtItsMaximumCannotBeRaised)
{
    OpenStore s;
    SharedData data;
    data.revision = int64Max;
    writeData (s.store.mainFile(), data);

    const auto changing = s.store.addStats (1, 0, 0, 0);
    // There is no next revision to name, so the result carries 0, unlike the refused commits of
    // the previous test.
    EXPECT_EQ (changing.status, StoreStatus::invalid);
    EXPECT_EQ (changing.revision, 0);

    // A transaction that changes nothing needs no new revision, so it still works at the maximum.
    const auto unchanged = s.store.update ([] (SharedData&) { return false; });
    EXPECT_EQ (unchanged.status, StoreStatus::unchanged);
    EXPECT_EQ (unchanged.revision, int64Max);
}

// Tries a second lock object on the same file without waiting. It also notices a lock held by a
// store in this process, which the re-entrancy test relies on. If the attempt succeeds, the lock
// is given up again when the probe goes out of scope.
bool lockIsFree (const SharedStore& store)
{
    CrossProcessFileLock probe (store.lockFile());
    return probe.tryLock (0) == FileLockResult::locked;
}

// An operation on a store; it calls arm() once its own arguments are built, right before the call.
using Operation = std::function<StoreStatus (SharedStore&, const std::function<void()>& arm)>;

// Every operation, each changing something when it can.
const std::pair<const char*, Operation> everyOperation[] = {
    { "update", [] (SharedStore& store, const auto& arm)
      {
          // The std::function is built before arm, so its own allocation cannot be the one that
          // fails. The mutation returns true only if the key was new.
          const SharedStore::Mutation addKey = [] (SharedData& d) { return d.pipetteSeen.insert ("bell|#FCD9EC").second; };
          arm();
          return store.update (addKey).status;
      } },
    { "readSnapshot", [] (SharedStore& store, const auto& arm)
      {
          arm();
          return store.readSnapshot().status;
      } },
    { "savePresetSlot", [] (SharedStore& store, const auto& arm)
      {
          // Building the record allocates many times. Done before arm, it leaves the failure to
          // hit savePresetSlot and not the preparation.
          const auto record = recordOfCells (3);
          arm();
          return store.savePresetSlot (2, record).status;
      } },
    { "clearPresetSlot", [] (SharedStore& store, const auto& arm)
      {
          arm();
          return store.clearPresetSlot (5).status;
      } },
    { "recordDiscovery", [] (SharedStore& store, const auto& arm)
      {
          const juce::String key ("star|#FCDA6F");
          arm();
          return store.recordDiscovery (key, 9).status;
      } },
    { "addStats", [] (SharedStore& store, const auto& arm)
      {
          arm();
          return store.addStats (1.5, 1, 2, 3).status;
      } },
    { "addStats of nothing", [] (SharedStore& store, const auto& arm)
      {
          arm();
          return store.addStats (0.0, 0, 0, 0).status;
      } },
};

// For runs in which no allocation is meant to fail.
const std::function<void()> unarmed = [] {};

TEST (SharedStore, NoExceptionLeavesAnOperation)
{
    struct Case
    {
        std::string what;
        Operation run;
        int failAllocationAfter;   // -1: none
    };

    // The first two cases throw by themselves and ignore arm. The hook throws an int, which a
    // handler for std::exception alone would let through.
    std::vector<Case> cases {
        { "a throwing mutation", [] (SharedStore& store, const auto&)
          { return store.update ([] (SharedData&) -> bool { throw std::runtime_error ("mutation"); }).status; }, -1 },
        { "a throwing commit hook", [] (SharedStore& store, const auto&)
          { return store.update ([] (SharedData&) { return true; }, [] (SharedData&, juce::int64) { throw 7; }).status; }, -1 },
    };

    // The first allocation of each operation fails (for statistics: building the mutation itself).
    for (const auto& [name, run] : everyOperation)
        if (std::string (name) != "addStats of nothing")
            cases.push_back ({ std::string ("no memory in ") + name, run, 0 });

    for (const auto& c : cases)
    {
        OpenStore s;
        ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));
        const auto bytes = readBytes (s.store.mainFile());

        const auto status = c.run (s.store, [&c]
        {
            // A value of 0 makes the very next allocation fail, which is the first one inside the
            // operation.
            if (c.failAllocationAfter >= 0)
                test::failAllocationAfter (c.failAllocationAfter);
        });
        // Has to come before the checks, which build strings and read files. The status is a plain
        // value and is already stored by then.
        test::allocateNormally();

        EXPECT_EQ (status, StoreStatus::failure) << c.what;
        EXPECT_EQ (s.store.lastStatus(), StoreStatus::failure) << c.what;
        EXPECT_EQ (readBytes (s.store.mainFile()), bytes) << c.what;
        EXPECT_TRUE (lockIsFree (s.store)) << c.what << ": the lock was released on the way out";
        // A further call must succeed on the same store. It would be refused if the failed one had
        // left the store marked as being inside a transaction.
        EXPECT_EQ (s.store.addStats (1, 0, 0, 0).status, StoreStatus::ok) << c.what;
    }
}

// Wherever an allocation fails, the operation fails (or, past the final replace, commits) and leaves
// a readable file and a free lock behind.
TEST (SharedStore, AFailedAllocationAnywhereIsOnlyAFailure)
{
    for (const auto& [name, run] : everyOperation)
    {
        OpenStore s;
        // Two commits, so that a backup exists as well and a write has to replace it.
        ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));
        ASSERT_TRUE (discover (s.store, "bell|#FCD9EC", 3));
        int failures = 0;

        // Round n lets n allocations pass and fails the next, so the failure moves through the
        // operation one step at a time. The loop ends at the first round that finishes before
        // reaching its failure; the bound only keeps a run that never gets there from going on
        // forever.
        for (int allocation = 0; allocation < 100000; ++allocation)
        {
            const auto status = run (s.store, [allocation] { test::failAllocationAfter (allocation); });
            // Asked before allocateNormally ends the failing, and allocateNormally in turn comes
            // before the checks, which allocate.
            const bool failed = test::allocationWasFailed();
            test::allocateNormally();

            if (! failed)
                break;

            ++failures;
            EXPECT_EQ (status, StoreStatus::failure) << name << ", allocation " << allocation;

            const auto snapshot = s.store.readSnapshot();
            ASSERT_EQ (snapshot.status, StoreStatus::ok) << name << ", allocation " << allocation;
            ASSERT_TRUE (lockIsFree (s.store)) << name << ", allocation " << allocation;
        }

        if (std::string (name) != "addStats of nothing")   // takes no lock and allocates nothing
        {
            EXPECT_GT (failures, 0) << name;
        }
    }
}

// Runs each operation from inside a mutation and again from inside a commit hook of the same
// store. The inner call must fail at once, while the outer transaction keeps its lock and commits
// as if nothing had happened.
TEST (SharedStore, ACallFromInsideItsOwnTransactionIsRefused)
{
    for (const bool fromHook : { false, true })
    {
        for (const auto& [name, inner] : everyOperation)
        {
            const auto what = std::string (name) + (fromHook ? " from a commit hook" : " from a mutation");
            OpenStore s;
            ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));

            // Both start with the opposite of what is expected, so the test also fails if the
            // nested call is never made.
            StoreStatus innerStatus = StoreStatus::ok;
            bool outerLockKept = false;

            // The operation is captured by name with an initializer, because C++17 does not let a
            // lambda capture a structured binding directly.
            const auto nested = [&, run = inner]
            {
                innerStatus = run (s.store, unarmed);
                // Looked at while the outer transaction is still running: a free lock here would
                // mean that the refused call had released it.
                outerLockKept = ! lockIsFree (s.store);
            };

            const auto outer = s.store.update (
                [&] (SharedData& data)
                {
                    if (! fromHook)
                        nested();

                    data.mergeCount += 100;
                    return true;
                },
                [&] (SharedData&, juce::int64)
                {
                    if (fromHook)
                        nested();
                });

            EXPECT_EQ (innerStatus, StoreStatus::failure) << what;
            EXPECT_TRUE (outerLockKept) << what;
            EXPECT_EQ (outer.status, StoreStatus::ok) << what;
            // The inner failure was the last status for a moment, but the outer transaction ends
            // later and sets its own.
            EXPECT_EQ (s.store.lastStatus(), StoreStatus::ok) << what;

            const auto data = readData (s.store.mainFile());
            EXPECT_EQ (data.revision, 2) << what << ": only the outer transaction wrote";
            // An inner addStats would have added 1 here and 3 to spawnCount, so exact values show
            // that nothing of it got through.
            EXPECT_EQ (data.mergeCount, 100) << what;
            EXPECT_EQ (data.spawnCount, 0) << what;
            EXPECT_EQ (data.discovered.size(), 1u) << what;
            EXPECT_TRUE (data.pipetteSeen.empty()) << what;
            EXPECT_TRUE (lockIsFree (s.store)) << what;
        }
    }

    // Reopening from inside would destroy the lock in use: it is ignored.
    OpenStore s;
    TempFolder elsewhere;
    const auto outer = s.store.update ([&] (SharedData&)
    {
        s.store.open (elsewhere.file());
        return true;
    });
    EXPECT_EQ (outer.status, StoreStatus::ok);
    // The store still points at its first folder, and the commit that was under way landed there.
    EXPECT_EQ (s.store.folder(), s.folder.file());
    EXPECT_TRUE (s.store.mainFile().existsAsFile());
    EXPECT_FALSE (elsewhere.child (SharedStore::mainFileName).exists());
}

TEST (SharedStore, ASlotRecordWithoutRevisionGetsTheNextCommits)
{
    OpenStore s;
    writeBytes (s.store.mainFile(), R"({"version": 2, "revision": 4,
        "presets": [null, {"revision": 0, "data": {"cells": [{"x": 0, "y": 0, "mass": 2}]}}]})");

    const auto result = s.store.addStats (1, 0, 0, 0);
    ASSERT_EQ (result.status, StoreStatus::ok);

    const auto data = readData (s.store.mainFile());
    // The file stood at revision 4 and slot 1 had data but revision 0, so the commit gives it its
    // own number, 5, although addStats does not touch presets. Slot 0 is empty and stays at 0.
    EXPECT_EQ (data.presets[1].revision, 5);
    EXPECT_TRUE (data.presets[1].data.isObject());
    EXPECT_EQ (data.presets[0].revision, 0);
}

TEST (SharedStore, CommitStandsWhenOnlyTheFolderSyncFails)
{
    test::FaultyFileSystem fileSystem;
    fileSystem.failEverySync = true;
    OpenStore s (fileSystem);

    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));
    const auto result = s.store.addStats (1, 0, 0, 0);
    // By then the new content is already at the main path. Reporting a failure would lead a caller
    // to try again and add the same deltas twice.
    EXPECT_EQ (result.status, StoreStatus::ok);
    EXPECT_TRUE (result.committed);
    EXPECT_EQ (readData (s.store.mainFile()).revision, 2);
}

TEST (SharedStore, FailedFinalReplaceStillReportsTheHooksSlot)
{
    test::FaultyFileSystem fileSystem;
    OpenStore s (fileSystem);
    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));

    // The first commit made no backup, so its calls are not a usable pattern. The list is cleared
    // to record only the next commit, which finds a main file and backs it up as the later save
    // will.
    fileSystem.calls.clear();
    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE", 1));
    // The position of the final rename in this commit is used to hit the same step of the next
    // one. That holds only while both commits make the same file system calls in the same order.
    const auto replaceAt = std::find (fileSystem.calls.begin(), fileSystem.calls.end(), "rename json.tmp>json");
    ASSERT_NE (replaceAt, fileSystem.calls.end());

    fileSystem.calls.clear();
    // The position counts from the start of the list, so the list has to be empty again before the
    // save begins.
    fileSystem.faultAt = (int) (replaceAt - fileSystem.calls.begin());
    const auto result = s.store.savePresetSlot (3, recordOfCells (2));
    EXPECT_EQ (result.status, StoreStatus::writeFailed);
    EXPECT_FALSE (result.committed);
    // The result and its slot describe the commit that was attempted, revision 3, while the file
    // stays at 2. A caller has to look at committed before taking these values as saved.
    EXPECT_EQ (result.revision, 3);
    EXPECT_EQ (result.slot.revision, 3);
    EXPECT_TRUE (result.slot.data.isObject());
    EXPECT_EQ (readData (s.store.mainFile()).revision, 2);
}

TEST (SharedStore, OneFolderSpeltTwoWaysIsOneStore)
{
    TempFolder folder;
    const auto real = folder.child ("real");
    const auto link = folder.child ("link");
    ASSERT_TRUE (real.createDirectory());
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    SharedStore viaFolder, viaLink;
    viaFolder.open (real);
    viaLink.open (link);

    // While one is in a transaction, the other waits for the file's lock (their gates differ).
    StoreStatus other = StoreStatus::ok;
    const auto outer = viaFolder.update ([&] (SharedData& data)
    {
        // This runs on the thread that holds the outer lock, so the lock cannot be released while
        // the call waits. It has to give up on its own, or the test would never end.
        other = viaLink.addStats (1, 1, 0, 0).status;
        data.spawnCount += 1;
        return true;
    });

    // The status is busy and not failure: the second store is not inside a transaction of its own,
    // so the call is not refused as re-entrant and gets as far as the file lock.
    EXPECT_EQ (other, StoreStatus::busy);
    EXPECT_EQ (outer.status, StoreStatus::ok);
    EXPECT_EQ (viaLink.addStats (1, 1, 0, 0).status, StoreStatus::ok);

    const auto data = viaFolder.readSnapshot().data;
    // One commit came from the outer transaction and one from the last addStats. The busy call
    // added nothing, so mergeCount is 1 and not 2.
    EXPECT_EQ (data.revision, 2);
    EXPECT_EQ (data.spawnCount, 1);
    EXPECT_EQ (data.mergeCount, 1);
}

TEST (SharedStore, AnotherProcessHoldingTheLockMakesTheStoreBusy)
{
    OpenStore s;
    ASSERT_TRUE (discover (s.store, "moon|#AFB5BE"));
    const auto bytes = readBytes (s.store.mainFile());

    test::ChildProcess holder ({ "hold-lock", s.store.lockFile().getFullPathName().toStdString(), "60000" });
    // Waits until the child reports that it holds the lock. Without this the store could get there
    // first and the calls below would succeed.
    ASSERT_EQ (holder.readLine(), "locked");

    EXPECT_EQ (s.store.addStats (1, 0, 0, 0).status, StoreStatus::busy);
    const auto snapshot = s.store.readSnapshot();
    EXPECT_EQ (snapshot.status, StoreStatus::busy);
    // A busy snapshot carries default data, revision 0 although the file stands at 1, so the data
    // must not be used without checking the status.
    EXPECT_EQ (snapshot.data.revision, 0);
    EXPECT_TRUE (snapshot.identity.exists) << "the identity read before the lock is kept";
    EXPECT_EQ (readBytes (s.store.mainFile()), bytes);
    EXPECT_EQ (s.store.lastStatus(), StoreStatus::busy);
}

} // namespace
} // namespace solvane
