// Behaviour that every system's file system shares, tested through the one the program uses.

#include "PlatformTestSupport.h"

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

namespace solvane::platform
{
namespace
{

    using test::ChildProcess;
    using test::readText;
    using test::TempFolder;
    using test::writeText;

    // Inside this namespace the short name hides the C library's own system function, so the tests
    // below reach the file system through it.
    FileSystem& system()
    {
        return systemFileSystem();
    }

    TEST (FileSystem, TellsWhatAPathNames)
    {
        TempFolder folder;
        writeText (folder / "file", "x");

        EXPECT_EQ (system().pathKind (folder / "file"), PathKind::regularFile);
        EXPECT_EQ (system().pathKind (folder.path), PathKind::directory);
        EXPECT_EQ (system().pathKind (folder / "absent"), PathKind::missing);
        // The slash operator of TempFolder binds before the plus and yields a string, so "/below"
        // is simply appended to the finished path.
        EXPECT_EQ (system().pathKind (folder / "absent" + "/below"), PathKind::missing);
        // A path that leads through a regular file counts as missing, not as an error of its own.
        EXPECT_EQ (system().pathKind (folder / "file" + "/below"), PathKind::missing);
        EXPECT_EQ (system().pathKind (""), PathKind::missing);
    }

    TEST (FileSystem, ReadsRegularFilesUpToALimit)
    {
        TempFolder folder;
        writeText (folder / "file", "hello");
        writeText (folder / "empty", "");
        // Starts with old contents so that the first read has to replace them rather than append
        // to them.
        std::string bytes = "stale";

        // The limit is inclusive: five bytes fit a limit of 5, and a limit of 4 refuses the same
        // file.
        EXPECT_EQ (system().readRegularFile (folder / "file", 5, bytes), ReadOutcome::ok);
        EXPECT_EQ (bytes, "hello");
        EXPECT_EQ (system().readRegularFile (folder / "file", 4, bytes), ReadOutcome::tooLarge);
        EXPECT_TRUE (bytes.empty()) << "nothing is kept of a file that is too large";
        EXPECT_EQ (system().readRegularFile (folder / "absent", 100, bytes), ReadOutcome::missing);
        EXPECT_EQ (system().readRegularFile (folder.path, 100, bytes), ReadOutcome::missing) << "a folder is no file";
        // An empty file reads as ok with no bytes; only the outcome tells it from a missing one.
        EXPECT_EQ (system().readRegularFile (folder / "empty", 100, bytes), ReadOutcome::ok);
        EXPECT_TRUE (bytes.empty());
    }

    TEST (FileSystem, WritesDurablyAndReplacesAtomically)
    {
        TempFolder folder;
        writeText (folder / "target", "old contents");
        // Longer than the "new" written next, so any bytes left over from it would show up when
        // the file is read back.
        writeText (folder / "source", "a much longer earlier attempt");

        EXPECT_EQ (writeFileDurably (system(), folder / "source", "new"), DurableWriteResult::written);
        EXPECT_EQ (readText (folder / "source"), "new") << "an earlier attempt is truncated";

        // The stamp has to be taken before the replacement, because afterwards the path leads to a
        // different file.
        const auto before = system().fileStamp (folder / "target");
        EXPECT_EQ (replaceFileAtomically (system(), folder / "source", folder / "target"), ReplaceResult::replaced);
        EXPECT_EQ (readText (folder / "target"), "new");
        EXPECT_EQ (system().pathKind (folder / "source"), PathKind::missing);

        const auto after = system().fileStamp (folder / "target");
        EXPECT_TRUE (after.exists);
        EXPECT_NE (after.inode, before.inode) << "a replaced file is another file";
        // Source and target share a folder, so the device stays the same while the inode changes;
        // the size of 3 is that of "new".
        EXPECT_EQ (after.device, before.device);
        EXPECT_EQ (after.size, 3u);

        // A failed replacement must leave the target as it was, which the next line reads back.
        EXPECT_EQ (replaceFileAtomically (system(), folder / "absent", folder / "target"), ReplaceResult::failed);
        EXPECT_EQ (readText (folder / "target"), "new");
        EXPECT_EQ (writeFileDurably (system(), folder / "no" + "/such/folder", "x"), DurableWriteResult::openFailed);
        EXPECT_EQ (system().openForWriting (folder.path), invalidHandle) << "a folder is never opened for writing";
    }

    TEST (FileSystem, StampsOfRegularFilesOnly)
    {
        TempFolder folder;
        writeText (folder / "file", "12345");

        const auto stamp = system().fileStamp (folder / "file");
        EXPECT_TRUE (stamp.exists);
        EXPECT_EQ (stamp.size, 5u);
        EXPECT_NE (stamp.modifiedNs, 0u);
        EXPECT_EQ (system().fileStamp (folder / "file"), stamp) << "an untouched file keeps its stamp";

        // Whatever is not a regular file gives the default stamp, so callers can compare stamps
        // without handling absence separately.
        EXPECT_EQ (system().fileStamp (folder / "absent"), FileStamp{});
        EXPECT_EQ (system().fileStamp (folder.path), FileStamp{});
        EXPECT_EQ (system().fileStamp (""), FileStamp{});
    }

    TEST (FileSystem, CreatesFoldersWithTheirParents)
    {
        TempFolder folder;
        // Three levels, a, b and c, are absent at this point, so one call has to make them all.
        const auto deep = folder / "a" + "/b/c";
        EXPECT_TRUE (system().createDirectories (deep));
        EXPECT_EQ (system().pathKind (deep), PathKind::directory);
        EXPECT_TRUE (system().createDirectories (deep)) << "an existing folder counts as success";
        EXPECT_TRUE (system().isWritableDirectory (folder / "a"));

        writeText (folder / "plain", "x");
        // Something already exists at this path, but it is a file, so it does not count as the
        // existing folder that was accepted above.
        EXPECT_FALSE (system().createDirectories (folder / "plain"));
        EXPECT_FALSE (system().createDirectories (folder / "plain" + "/below"));
        EXPECT_FALSE (system().isWritableDirectory (folder / "plain"));
        EXPECT_FALSE (system().isWritableDirectory (folder / "absent"));
        EXPECT_FALSE (system().createDirectories (""));
    }

    TEST (FileSystem, RemovingSomethingAbsentIsFine)
    {
        TempFolder folder;
        writeText (folder / "file", "x");
        EXPECT_TRUE (system().removeFile (folder / "file"));
        EXPECT_EQ (system().pathKind (folder / "file"), PathKind::missing);
        // The result tells whether the path is free afterwards, not whether this call deleted
        // anything, so a second removal succeeds too.
        EXPECT_TRUE (system().removeFile (folder / "file"));
        // The folder is empty by now, so the refusal comes from its being a folder and not from
        // its contents.
        EXPECT_FALSE (system().removeFile (folder.path));
        EXPECT_EQ (system().pathKind (folder.path), PathKind::directory);
    }

    TEST (FileSystem, LockFilesExcludeEveryOtherHandle)
    {
        TempFolder folder;
        const auto path = folder / "x.lock";
        // Opening takes no lock: both handles open the same file successfully, and only
        // tryLockExclusive decides between them.
        const auto first = system().openLockFile (path);
        const auto second = system().openLockFile (path);
        ASSERT_NE (first, invalidHandle);
        ASSERT_NE (second, invalidHandle);
        EXPECT_EQ (system().pathKind (path), PathKind::regularFile) << "created when absent";

        EXPECT_EQ (system().tryLockExclusive (first), LockAttempt::locked);
        EXPECT_EQ (system().tryLockExclusive (second), LockAttempt::contended) << "even within one process";
        // Ties the locked handle to the path: a lock on a file that had since been replaced would
        // not keep out those who open the path anew.
        EXPECT_TRUE (system().isSameFileAsPath (first, path));

        // Closing another handle of the same file keeps the lock (unlike POSIX record locks).
        const auto third = system().openLockFile (path);
        EXPECT_TRUE (system().closeFile (third));
        EXPECT_EQ (system().tryLockExclusive (second), LockAttempt::contended);

        // The child opens the path for itself and tries once without waiting. Reading its line
        // blocks until it has answered, so first still holds the lock at that moment.
        ChildProcess other ({"try-lock", path});
        EXPECT_EQ (other.readLine(), "result contended") << "another process sees it locked";
        EXPECT_EQ (other.wait(), 0);

        // Unlocking leaves the handle open, and the other handle, refused twice before, can now
        // take the lock without being reopened.
        system().unlockFile (first);
        EXPECT_EQ (system().tryLockExclusive (second), LockAttempt::locked);
        system().unlockFile (second);

        EXPECT_TRUE (system().closeFile (first));
        EXPECT_TRUE (system().closeFile (second));
        // The lock file itself is created on demand, but its parent folder is not.
        EXPECT_EQ (system().openLockFile (folder / "absent" + "/x.lock"), invalidHandle);
        EXPECT_EQ (system().openLockFile (folder.path), invalidHandle);
    }

    TEST (FileSystem, AKilledProcessLeavesNoLockBehind)
    {
        TempFolder folder;
        const auto path = folder / "x.lock";
        // The child would hold the lock for 60000 ms, far longer than the test needs, so it is the
        // kill that ends it.
        ChildProcess holder ({"hold-lock", path, "60000"});
        // The child prints this only once it has the lock, so waiting for the line removes any
        // race with the attempt below.
        ASSERT_EQ (holder.readLine(), "locked");

        const auto mine = system().openLockFile (path);
        ASSERT_NE (mine, invalidHandle);
        EXPECT_EQ (system().tryLockExclusive (mine), LockAttempt::contended);

        // Kill also waits for the process to end, so the next attempt does not run against a
        // holder that is still dying.
        holder.kill();
        EXPECT_EQ (system().tryLockExclusive (mine), LockAttempt::locked)
            << "the system released the dead holder's lock";
        // The file outlives its holder: its presence says nothing about whether it is locked.
        EXPECT_EQ (system().pathKind (path), PathKind::regularFile);
        system().unlockFile (mine);
        system().closeFile (mine);
    }

} // namespace
} // namespace solvane::platform
