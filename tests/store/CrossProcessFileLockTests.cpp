/*
 * Checks a lock made of two layers, a gate shared by the objects of one process and a lock on the
 * file that other processes meet. The tests take the lock through one object and then look at what
 * a second object, a thread or a child process gets. Two PosixFileSystem subclasses put an event
 * inside an attempt: one counts attempts and can swap the lock file, the other throws once. A
 * child that holds the lock says so on its output, and the test reads that line before it tries
 * the lock itself.
 */
#include "StoreTestSupport.h"

#include "store/CrossProcessFileLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <unistd.h>
#include <utility>

namespace solvane
{
namespace
{

using test::ChildProcess;
using test::TempFolder;

TEST (CrossProcessFileLock, HeldLockDoesNotNestAndOneUnlockReleasesIt)
{
    TempFolder folder;
    const auto lockFile = folder.child ("x.lock");
    CrossProcessFileLock lock (lockFile);
    CrossProcessFileLock other (lockFile);

    EXPECT_EQ (lock.tryLock (-5), FileLockResult::locked) << "a negative timeout acts as 0";
    // Locking again through the same object succeeds but is not counted: the single unlock below
    // must free the lock, or other would get timeout.
    EXPECT_EQ (lock.tryLock (0), FileLockResult::locked);
    EXPECT_TRUE (lockFile.existsAsFile());

    lock.unlock();
    EXPECT_FALSE (lock.isLocked());
    EXPECT_EQ (other.tryLock (0), FileLockResult::locked);

    other.unlock();
    other.unlock();   // harmless when idle
    EXPECT_TRUE (lockFile.existsAsFile()) << "the lock file is never deleted";
}

TEST (CrossProcessFileLock, TwoObjectsOnOnePathExcludeEachOtherOnOneThread)
{
    TempFolder folder;
    CrossProcessFileLock first (folder.child ("x.lock"));
    CrossProcessFileLock second (folder.child ("x.lock"));
    CrossProcessFileLock third (folder.child ("x.lock"));

    ASSERT_EQ (first.tryLock (0), FileLockResult::locked);
    EXPECT_EQ (second.tryLock (20), FileLockResult::timeout);

    second.unlock();   // holds nothing, so releases nothing
    EXPECT_TRUE (first.isLocked());
    // Asking through a third object tests the shared gate itself, apart from what first reports
    // about its own hold.
    EXPECT_EQ (third.tryLock (0), FileLockResult::timeout) << "another object's unlock left the lock held";

    first.unlock();
    EXPECT_EQ (third.tryLock (0), FileLockResult::locked);
}

TEST (CrossProcessFileLock, AnotherThreadWaitsForTheGateUntilReleased)
{
    TempFolder folder;
    CrossProcessFileLock first (folder.child ("x.lock"));
    ASSERT_EQ (first.tryLock (0), FileLockResult::locked);

    std::atomic<int> result { -1 };
    std::thread waiter ([&]
    {
        CrossProcessFileLock second (folder.child ("x.lock"));
        result = (int) second.tryLock (5000);
        second.unlock();
    });

    // Gives the waiter time to reach tryLock. A slow start cannot fail the test, since result is
    // then still -1; only a waiter that gets an answer too early can.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (result.load(), -1);
    first.unlock();
    waiter.join();
    EXPECT_EQ (result.load(), (int) FileLockResult::locked);
}

// Gates go by the path's exact text; the file lock goes by the file. Here letter case makes another
// file, and a symbolic link another spelling of the same one (on Windows, case does what the link does).
TEST (CrossProcessFileLock, OnlyTheFileDecidesWhetherTwoPathsAreOneLock)
{
    TempFolder folder;
    ASSERT_TRUE (folder.child ("real").createDirectory());
    ASSERT_EQ (::symlink (folder.child ("real").getFullPathName().toRawUTF8(), folder.child ("link").getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        const char* first;
        const char* second;
        // What second gets while first holds its lock.
        FileLockResult secondGets;
    };

    const Case cases[] = {
        { "real/x.lock", "real/X.lock", FileLockResult::locked },    // two files
        { "real/x.lock", "link/x.lock", FileLockResult::timeout },   // one file spelt two ways
    };

    for (const auto& c : cases)
    {
        CrossProcessFileLock first (folder.file().getChildFile (c.first));
        CrossProcessFileLock second (folder.file().getChildFile (c.second));

        ASSERT_EQ (first.tryLock (0), FileLockResult::locked) << c.second;
        // In the link row the two texts differ, so each object has a gate of its own and the
        // timeout can come only from the file lock. That lock must therefore exclude two holders
        // within one process as well.
        EXPECT_EQ (second.tryLock (20), c.secondGets) << c.second;
        first.unlock();
        // second holds the lock in the first row and nothing in the other; after both unlocks the
        // file must be free in either row.
        second.unlock();

        EXPECT_EQ (second.tryLock (0), FileLockResult::locked) << c.second;
    }
}

TEST (CrossProcessFileLock, DestroyingALockedObjectReleasesIt)
{
    TempFolder folder;
    {
        // The inner scope ends the object's life while it is locked. Without a release on
        // destruction, again would find the lock still taken.
        CrossProcessFileLock lock (folder.child ("x.lock"));
        ASSERT_EQ (lock.tryLock (0), FileLockResult::locked);
    }

    CrossProcessFileLock again (folder.child ("x.lock"));
    EXPECT_EQ (again.tryLock (0), FileLockResult::locked);
}

TEST (CrossProcessFileLock, MissingOrUnwritableFolderFailsAndCreatesNothing)
{
    TempFolder folder;
    const auto missing = folder.child ("absent").getChildFile ("x.lock");
    CrossProcessFileLock lock (missing);
    // A folder that is not there counts as failure, not as a timeout to be waited out.
    EXPECT_EQ (lock.tryLock (100), FileLockResult::failure);
    EXPECT_FALSE (missing.getParentDirectory().exists());

    test::FaultyFileSystem readOnly;
    // The refusal comes from this file system object and not from the disk: next, on the same path
    // without it, gets the lock at once.
    readOnly.lockFolderWritable = false;
    CrossProcessFileLock refused (folder.child ("x.lock"), readOnly);
    EXPECT_EQ (refused.tryLock (100), FileLockResult::failure);
    EXPECT_FALSE (folder.child ("x.lock").exists());

    // The failure left the gate open for the next taker.
    CrossProcessFileLock next (folder.child ("x.lock"));
    EXPECT_EQ (next.tryLock (0), FileLockResult::locked);
}

// Counts lock attempts, and can replace the lock file right after it was opened (the race in which
// another process deletes the lock file between our open and our lock).
class ObservedFileSystem : public platform::PosixFileSystem
{
public:
    int attempts = 0;
    bool replaceOnFirstAttempt = false;
    std::string replacedPath;

    platform::LockAttempt tryLockExclusive (platform::NativeHandle file) override
    {
        // The count comes first in the condition so that it also goes up when no replacement is
        // wanted.
        if (attempts++ == 0 && replaceOnFirstAttempt)
        {
            // The handle passed in still refers to the removed file, so the call below locks a
            // file that is no longer at the path. Opening and closing the path puts a new file
            // there without keeping a handle to it.
            removeFile (replacedPath);
            closeFile (openLockFile (replacedPath));
        }

        return PosixFileSystem::tryLockExclusive (file);
    }
};

// Throws from the first folder check, as an allocation failing mid-attempt would.
class ThrowingOnceFileSystem : public platform::PosixFileSystem
{
public:
    bool thrown = false;

    bool isWritableDirectory (const std::string& path) override
    {
        // exchange returns the old value, so the first call sees false and throws, and later ones
        // see true and pass through.
        if (! std::exchange (thrown, true))
            throw std::bad_alloc();

        return PosixFileSystem::isWritableDirectory (path);
    }
};

TEST (CrossProcessFileLock, AFailedAttemptLeavesNothingHeld)
{
    TempFolder folder;
    ThrowingOnceFileSystem throwing;
    CrossProcessFileLock lock (folder.child ("x.lock"), throwing);

    // The exception must come out as a result, not leave tryLock. The second call goes through the
    // same object and would not succeed if the first had kept the gate.
    EXPECT_EQ (lock.tryLock (0), FileLockResult::failure);
    EXPECT_EQ (lock.tryLock (0), FileLockResult::locked) << "the gate was given back";
}

TEST (CrossProcessFileLock, AnotherProcessHoldingTheFileGivesTimeout)
{
    TempFolder folder;
    const auto lockFile = folder.child ("x.lock");
    // The hold of 60000 is meant to outlast the test, so that the lock ends through the kill below
    // and not by running out.
    ChildProcess holder ({ "hold-lock", lockFile.getFullPathName().toStdString(), "60000" });
    ASSERT_EQ (holder.readLine(), "locked");

    ObservedFileSystem observed;
    CrossProcessFileLock lock (lockFile, observed);
    EXPECT_EQ (lock.tryLock (0), FileLockResult::timeout);
    EXPECT_EQ (observed.attempts, 1) << "timeout 0 makes exactly one attempt on a contended file";
    EXPECT_FALSE (lock.isLocked());

    EXPECT_EQ (lock.tryLock (30), FileLockResult::timeout);

    // The holder dies without unlocking: the operating system releases its lock.
    holder.kill();
    EXPECT_EQ (lock.tryLock (0), FileLockResult::locked);
    EXPECT_TRUE (lockFile.existsAsFile());
}

TEST (CrossProcessFileLock, WaitsForAnotherProcessWithinTheDeadline)
{
    TempFolder folder;
    const auto lockFile = folder.child ("x.lock");
    // The child holds for 60 against a deadline of 5000, so a waiter that keeps trying gets the
    // lock, while one that gave up after its first attempt would time out.
    ChildProcess holder ({ "hold-lock", lockFile.getFullPathName().toStdString(), "60" });
    ASSERT_EQ (holder.readLine(), "locked");

    CrossProcessFileLock lock (lockFile);
    EXPECT_EQ (lock.tryLock (5000), FileLockResult::locked);
    EXPECT_EQ (holder.wait(), 0);
}

TEST (CrossProcessFileLock, LocksTheFileThatIsAtThePathNow)
{
    TempFolder folder;
    const auto lockFile = folder.child ("x.lock");
    ObservedFileSystem racing;
    racing.replaceOnFirstAttempt = true;
    racing.replacedPath = lockFile.getFullPathName().toStdString();

    CrossProcessFileLock lock (lockFile, racing);
    // The first attempt locks the removed file, which excludes nobody who opens the path later.
    // The lock has to notice this and go round again even with timeout 0, which limits waiting on
    // a contended file but not this retry.
    ASSERT_EQ (lock.tryLock (0), FileLockResult::locked);
    EXPECT_GE (racing.attempts, 2) << "the lock on the replaced file was dropped and the new one locked";

    // Another process must find the file at the path locked.
    ChildProcess contender ({ "try-lock", lockFile.getFullPathName().toStdString() });
    // The child opens the path for itself and so meets the new file; a lock kept on the removed
    // one would not have stood in its way.
    EXPECT_EQ (contender.readLine(), "result 1");
    EXPECT_EQ (contender.wait(), 0);
}

} // namespace
} // namespace solvane
