// What only POSIX has: FIFOs, symbolic links, descriptors closed on exec, inodes and status times, and
// lock files that can be deleted or replaced while someone holds them.

#include "PlatformTestSupport.h"

#include "platform/PosixFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace solvane::platform
{
namespace
{

    using test::readText;
    using test::TempFolder;
    using test::writeText;

    PosixFileSystem posix;

    // Nothing opens the other end of this FIFO, so a plain blocking open would wait forever. That
    // the test finishes at all is part of what it checks.
    TEST (PosixFileSystem, AFifoIsNeitherReadNorWrittenAndNothingBlocks)
    {
        TempFolder folder;
        const auto fifo = folder / "fifo";
        ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
        // Starts non-empty so that the empty check below proves a refused read clears the caller's
        // buffer and does not leave old contents in it.
        std::string bytes = "stale";

        EXPECT_EQ (posix.pathKind (fifo), PathKind::other);
        EXPECT_EQ (posix.readRegularFile (fifo, 100, bytes), ReadOutcome::notRegular) << "and it did not block";
        EXPECT_TRUE (bytes.empty());
        EXPECT_EQ (posix.openForWriting (fifo), invalidHandle);
        EXPECT_EQ (posix.openLockFile (fifo), invalidHandle);
        // stat could supply an inode and times for a FIFO, yet the stamp must equal a
        // default-constructed one.
        EXPECT_EQ (posix.fileStamp (fifo), FileStamp{});
    }

    TEST (PosixFileSystem, NeverWritesThroughLinks)
    {
        TempFolder folder;
        writeText (folder / "precious", "keep me");
        ASSERT_EQ (::symlink ((folder / "precious").c_str(), (folder / "link").c_str()), 0);

        // The link points to an existing regular file, so it is the link that gets refused here,
        // not its target.
        EXPECT_EQ (posix.openForWriting (folder / "link"), invalidHandle);
        EXPECT_EQ (readText (folder / "precious"), "keep me");
    }

    TEST (PosixFileSystem, StampsAreTheFilesStatus)
    {
        TempFolder folder;
        writeText (folder / "file", "12345");

        const auto stamp = posix.fileStamp (folder / "file");
        struct stat info
        {
        };
        ASSERT_EQ (::stat ((folder / "file").c_str(), &info), 0);
        EXPECT_TRUE (stamp.exists);
        EXPECT_EQ (stamp.inode, (std::uint64_t)info.st_ino);
        EXPECT_EQ (stamp.device, (std::uint64_t)info.st_dev);
        EXPECT_EQ (stamp.size, 5u);
        EXPECT_EQ (stamp.modifiedNs,
                   (std::uint64_t)info.st_mtim.tv_sec * 1000000000ull + (std::uint64_t)info.st_mtim.tv_nsec);
        // The status change time also moves on a chmod or a rename, which leave the modification
        // time alone. That is why the stamp carries both.
        EXPECT_EQ (stamp.changedNs,
                   (std::uint64_t)info.st_ctim.tv_sec * 1000000000ull + (std::uint64_t)info.st_ctim.tv_nsec);
    }

    TEST (PosixFileSystem, LockFilesAreClosedOnExecAndCanBeReplacedUnderTheirHolder)
    {
        TempFolder folder;
        const auto path = folder / "x.lock";
        const auto held = posix.openLockFile (path);
        ASSERT_NE (held, invalidHandle);

        EXPECT_TRUE ((::fcntl ((int)held, F_GETFD) & FD_CLOEXEC) != 0) << "never inherited by a child program";
        EXPECT_EQ (posix.tryLockExclusive (held), LockAttempt::locked);

        // A lock file deleted or replaced at the path is no longer the one we hold.
        ASSERT_EQ (::unlink (path.c_str()), 0);
        // The descriptor still refers to the unlinked inode, while the path names nothing.
        EXPECT_FALSE (posix.isSameFileAsPath (held, path));
        writeText (path, "");
        // The held descriptor keeps the old inode in use, so the new file cannot be given the same
        // inode number and the comparison stays reliable.
        EXPECT_FALSE (posix.isSameFileAsPath (held, path));

        // Both locks are held at once because a lock belongs to the file and not to its name.
        // Getting the lock therefore does not prove that the file at the path is the locked one;
        // isSameFileAsPath has to tell.
        const auto fresh = posix.openLockFile (path);
        EXPECT_EQ (posix.tryLockExclusive (fresh), LockAttempt::locked) << "the new file is not locked by the old lock";
        posix.closeFile (fresh);
        posix.closeFile (held);
    }

} // namespace
} // namespace solvane::platform
