#include "platform/DurableFile.h"
#include "platform/PosixFileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace solvane::platform
{
namespace
{

namespace fs = std::filesystem;

struct TempFolder
{
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "solvane-platform-XXXXXX").string();

        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }

    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    std::string operator/ (const std::string& name) const { return path + "/" + name; }

    std::string path;
};

void writeText (const std::string& path, const std::string& text)
{
    std::ofstream (path, std::ios::binary) << text;
}

std::string readText (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

PosixFileSystem posix;

TEST (PosixFileSystem, TellsWhatAPathNames)
{
    TempFolder folder;
    writeText (folder / "file", "x");
    ASSERT_EQ (::mkfifo ((folder / "fifo").c_str(), 0600), 0);

    EXPECT_EQ (posix.pathKind (folder / "file"), PathKind::regularFile);
    EXPECT_EQ (posix.pathKind (folder.path), PathKind::directory);
    EXPECT_EQ (posix.pathKind (folder / "fifo"), PathKind::other);
    EXPECT_EQ (posix.pathKind (folder / "absent"), PathKind::missing);
    EXPECT_EQ (posix.pathKind (folder / "file/below"), PathKind::missing);
}

TEST (PosixFileSystem, ReadsRegularFilesOnly)
{
    TempFolder folder;
    writeText (folder / "file", "hello");
    ASSERT_EQ (::mkfifo ((folder / "fifo").c_str(), 0600), 0);
    std::string bytes = "stale";

    EXPECT_EQ (posix.readRegularFile (folder / "file", 5, bytes), ReadOutcome::ok);
    EXPECT_EQ (bytes, "hello");
    EXPECT_EQ (posix.readRegularFile (folder / "file", 4, bytes), ReadOutcome::tooLarge);
    EXPECT_EQ (posix.readRegularFile (folder / "absent", 100, bytes), ReadOutcome::missing);
    EXPECT_EQ (posix.readRegularFile (folder.path, 100, bytes), ReadOutcome::missing) << "a folder is no file";
    EXPECT_EQ (posix.readRegularFile (folder / "fifo", 100, bytes), ReadOutcome::notRegular) << "and it did not block";
    EXPECT_TRUE (bytes.empty());

    writeText (folder / "empty", "");
    EXPECT_EQ (posix.readRegularFile (folder / "empty", 100, bytes), ReadOutcome::ok);
    EXPECT_TRUE (bytes.empty());
}

TEST (PosixFileSystem, WritesDurablyAndReplacesAtomically)
{
    TempFolder folder;
    writeText (folder / "target", "old contents");
    writeText (folder / "source", "a much longer earlier attempt");

    EXPECT_EQ (writeFileDurably (posix, folder / "source", "new"), DurableWriteResult::written);
    EXPECT_EQ (readText (folder / "source"), "new") << "an earlier attempt is truncated";

    const auto before = posix.fileStamp (folder / "target");
    EXPECT_EQ (replaceFileAtomically (posix, folder / "source", folder / "target"), ReplaceResult::replaced);
    EXPECT_EQ (readText (folder / "target"), "new");
    EXPECT_EQ (posix.pathKind (folder / "source"), PathKind::missing);

    const auto after = posix.fileStamp (folder / "target");
    EXPECT_TRUE (after.exists);
    EXPECT_NE (after.inode, before.inode);
    EXPECT_EQ (after.size, 3u);

    EXPECT_EQ (replaceFileAtomically (posix, folder / "absent", folder / "target"), ReplaceResult::failed);
    EXPECT_EQ (writeFileDurably (posix, folder / "no/such/folder", "x"), DurableWriteResult::openFailed);
}

TEST (PosixFileSystem, NeverWritesThroughLinksOrIntoOtherKindsOfFile)
{
    TempFolder folder;
    writeText (folder / "precious", "keep me");
    ASSERT_EQ (::symlink ((folder / "precious").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ (::mkfifo ((folder / "fifo").c_str(), 0600), 0);

    EXPECT_EQ (posix.openForWriting (folder / "link"), invalidHandle);
    EXPECT_EQ (posix.openForWriting (folder / "fifo"), invalidHandle);
    EXPECT_EQ (posix.openForWriting (folder.path), invalidHandle);
    EXPECT_EQ (readText (folder / "precious"), "keep me");
}

TEST (PosixFileSystem, StampsOfRegularFilesOnly)
{
    TempFolder folder;
    writeText (folder / "file", "12345");
    ASSERT_EQ (::mkfifo ((folder / "fifo").c_str(), 0600), 0);

    const auto stamp = posix.fileStamp (folder / "file");
    struct stat info {};
    ASSERT_EQ (::stat ((folder / "file").c_str(), &info), 0);
    EXPECT_TRUE (stamp.exists);
    EXPECT_EQ (stamp.inode, (std::uint64_t) info.st_ino);
    EXPECT_EQ (stamp.device, (std::uint64_t) info.st_dev);
    EXPECT_EQ (stamp.size, 5u);
    EXPECT_EQ (stamp.modifiedNs, (std::uint64_t) info.st_mtim.tv_sec * 1000000000ull + (std::uint64_t) info.st_mtim.tv_nsec);
    EXPECT_EQ (stamp.changedNs, (std::uint64_t) info.st_ctim.tv_sec * 1000000000ull + (std::uint64_t) info.st_ctim.tv_nsec);

    EXPECT_EQ (posix.fileStamp (folder / "absent"), FileStamp {});
    EXPECT_EQ (posix.fileStamp (folder.path), FileStamp {});
    EXPECT_EQ (posix.fileStamp (folder / "fifo"), FileStamp {});
}

TEST (PosixFileSystem, CreatesFoldersWithTheirParents)
{
    TempFolder folder;
    EXPECT_TRUE (posix.createDirectories (folder / "a/b/c"));
    EXPECT_EQ (posix.pathKind (folder / "a/b/c"), PathKind::directory);
    EXPECT_TRUE (posix.createDirectories (folder / "a/b/c")) << "an existing folder counts as success";
    EXPECT_TRUE (posix.isWritableDirectory (folder / "a/b"));

    writeText (folder / "plain", "x");
    EXPECT_FALSE (posix.createDirectories (folder / "plain"));
    EXPECT_FALSE (posix.createDirectories (folder / "plain/below"));
    EXPECT_FALSE (posix.isWritableDirectory (folder / "plain"));
    EXPECT_FALSE (posix.createDirectories (""));
}

TEST (PosixFileSystem, RemovingSomethingAbsentIsFine)
{
    TempFolder folder;
    writeText (folder / "file", "x");
    EXPECT_TRUE (posix.removeFile (folder / "file"));
    EXPECT_TRUE (posix.removeFile (folder / "file"));
    EXPECT_FALSE (posix.removeFile (folder.path));
}

TEST (PosixFileSystem, LockFilesExcludeEveryOtherOpening)
{
    TempFolder folder;
    const auto path = folder / "x.lock";
    const auto first = posix.openLockFile (path);
    const auto second = posix.openLockFile (path);
    ASSERT_NE (first, invalidHandle);
    ASSERT_NE (second, invalidHandle);

    EXPECT_TRUE ((::fcntl ((int) first, F_GETFD) & FD_CLOEXEC) != 0) << "never inherited by a child program";
    EXPECT_EQ (posix.tryLockExclusive (first), LockAttempt::locked);
    EXPECT_EQ (posix.tryLockExclusive (second), LockAttempt::contended) << "even within one process";
    EXPECT_TRUE (posix.isSameFileAsPath (first, path));

    // Closing another descriptor of the same file keeps the lock (unlike record locks).
    const auto third = posix.openLockFile (path);
    EXPECT_TRUE (posix.closeFile (third));
    EXPECT_EQ (posix.tryLockExclusive (second), LockAttempt::contended);

    // Another process sees it locked too.
    const pid_t child = ::fork();

    if (child == 0)
    {
        const auto mine = posix.openLockFile (path);
        std::_Exit (posix.tryLockExclusive (mine) == LockAttempt::contended ? 0 : 1);
    }

    int status = -1;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    posix.unlockFile (first);
    EXPECT_EQ (posix.tryLockExclusive (second), LockAttempt::locked);

    // A lock file replaced at the path is no longer the one we hold.
    ASSERT_EQ (::unlink (path.c_str()), 0);
    EXPECT_FALSE (posix.isSameFileAsPath (second, path));
    writeText (path, "");
    EXPECT_FALSE (posix.isSameFileAsPath (second, path));

    posix.closeFile (first);
    posix.closeFile (second);

    EXPECT_EQ (posix.openLockFile (folder / "absent/x.lock"), invalidHandle);
    ASSERT_EQ (::mkfifo ((folder / "fifo.lock").c_str(), 0600), 0);
    EXPECT_EQ (posix.openLockFile (folder / "fifo.lock"), invalidHandle);
}

} // namespace
} // namespace solvane::platform
