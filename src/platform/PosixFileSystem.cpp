/*
 * Carries out the file operations with POSIX calls and turns errno into the small result types of
 * the interface. An open file is a plain descriptor held in a NativeHandle, and the object itself
 * keeps no state between calls. Opening for locking or writing goes through openRegular, which
 * checks the type on the descriptor it has just opened. The caller then passes that handle to the
 * lock or write calls and must end with closeFile, since unlocking does not close it.
 */
#include "platform/PosixFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace solvane::platform
{

namespace
{
    int toDescriptor (NativeHandle file) { return static_cast<int> (file); }

    bool isNotFound (int error) { return error == ENOENT || error == ENOTDIR; }

    std::uint64_t nanoseconds (const struct timespec& t)
    {
        return static_cast<std::uint64_t> (t.tv_sec) * 1000000000ull + static_cast<std::uint64_t> (t.tv_nsec);
    }

    // Retries an open that a signal interrupted; after any other failure errno is left for the
    // caller to read.
    int openRetrying (const char* path, int flags, mode_t mode)
    {
        for (;;)
        {
            const int fd = ::open (path, flags, mode);

            if (fd >= 0 || errno != EINTR)
                return fd;
        }
    }

    // Opens and keeps the descriptor only when it names a regular file. O_NONBLOCK keeps a FIFO at the
    // path from stalling the caller; it has no effect on regular files.
    NativeHandle openRegular (const std::string& path, int flags, mode_t mode)
    {
        const int fd = openRetrying (path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);

        if (fd < 0)
            return invalidHandle;

        struct stat info {};

        // Asks the descriptor rather than the path, so the file checked is the file opened even if
        // the path is replaced meanwhile.
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            return invalidHandle;
        }

        return fd;
    }
}

PathKind PosixFileSystem::pathKind (const std::string& path)
{
    struct stat info {};

    // stat follows links, so a link whose target is gone counts as missing.
    if (::stat (path.c_str(), &info) != 0)
        return isNotFound (errno) ? PathKind::missing : PathKind::error;

    if (S_ISREG (info.st_mode))
        return PathKind::regularFile;

    if (S_ISDIR (info.st_mode))
        return PathKind::directory;

    return PathKind::other;
}

bool PosixFileSystem::createDirectories (const std::string& path)
{
    if (path.empty())
        return false;

    const auto kind = pathKind (path);

    if (kind == PathKind::directory)
        return true;

    if (kind != PathKind::missing)
        return false;

    const auto parent = parentFolderOf (path);

    // Creates from the top down: for "/a/b" with neither there, "/a" is made first. The comparison
    // ends the recursion at "/" and ".", which are their own parents.
    if (parent != path && ! createDirectories (parent))
        return false;

    // Private to the user, as data folders should be.
    if (::mkdir (path.c_str(), 0700) == 0)
        return true;

    // Another process may have made the folder since the check above, which is a success; a file
    // that took the name is not.
    return errno == EEXIST && pathKind (path) == PathKind::directory;
}

bool PosixFileSystem::isWritableDirectory (const std::string& path)
{
    return pathKind (path) == PathKind::directory && ::access (path.c_str(), W_OK | X_OK) == 0;
}

bool PosixFileSystem::syncDirectory (const std::string& path)
{
    const int fd = openRetrying (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);

    if (fd < 0)
        return false;

    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}

NativeHandle PosixFileSystem::openLockFile (const std::string& path)
{
    return openRegular (path, O_RDWR | O_CREAT, 0644);
}

LockAttempt PosixFileSystem::tryLockExclusive (NativeHandle file)
{
    for (;;)
    {
        // A flock lock belongs to the open file, not the process, so a second openLockFile on the
        // same path contends even within this process.
        if (::flock (toDescriptor (file), LOCK_EX | LOCK_NB) == 0)
            return LockAttempt::locked;

        if (errno == EINTR)
            continue;

        return errno == EWOULDBLOCK ? LockAttempt::contended : LockAttempt::failed;
    }
}

bool PosixFileSystem::isSameFileAsPath (NativeHandle file, const std::string& path)
{
    struct stat opened {};
    struct stat named {};

    // The path may have been deleted or created anew since the handle was opened, and a lock on
    // the old file would then exclude nobody who opens the new one. A path that cannot be examined
    // counts as a different file.
    if (::fstat (toDescriptor (file), &opened) != 0 || ::stat (path.c_str(), &named) != 0)
        return false;

    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void PosixFileSystem::unlockFile (NativeHandle file)
{
    ::flock (toDescriptor (file), LOCK_UN);
}

ReadOutcome PosixFileSystem::readRegularFile (const std::string& path, std::size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    // Opened directly rather than through openRegular, which would reduce missing, notRegular and
    // ioError to one invalid handle.
    const int fd = openRetrying (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);

    if (fd < 0)
        return isNotFound (errno) ? ReadOutcome::missing : ReadOutcome::ioError;

    struct stat info {};

    if (::fstat (fd, &info) != 0)
    {
        ::close (fd);
        return ReadOutcome::ioError;
    }

    // A folder can be opened read-only, so it is recognised here and not by the failed open above.
    if (! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return S_ISDIR (info.st_mode) ? ReadOutcome::missing : ReadOutcome::notRegular;
    }

    if (info.st_size < 0 || static_cast<std::uint64_t> (info.st_size) > maxBytes)
    {
        ::close (fd);
        return ReadOutcome::tooLarge;
    }

    // Read until the end rather than trusting the size: the file may still be growing.
    std::string buffer;
    // The extra byte leaves room for the read that finds the end: a file of 100 bytes gets 101,
    // the first read can fill 100 and the next returns 0 without the buffer growing.
    buffer.resize (static_cast<std::size_t> (info.st_size) + 1);
    std::size_t used = 0;
    auto outcome = ReadOutcome::ok;

    for (;;)
    {
        // A full buffer must grow before the next read, because a read of zero bytes returns 0 and
        // would pass for the end of the file.
        if (used == buffer.size())
        {
            if (used > maxBytes)
            {
                outcome = ReadOutcome::tooLarge;
                break;
            }

            // Growth stops one byte past the limit, and filling that byte proves the file too
            // large. With maxBytes 10 and a file of 4 bytes that keeps growing, the buffer goes
            // from 5 to 10 to 11.
            buffer.resize (std::min (buffer.size() * 2, maxBytes + 1));
        }

        const auto got = ::read (fd, buffer.data() + used, buffer.size() - used);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            outcome = ReadOutcome::ioError;
            break;
        }

        if (got == 0)
            break;

        used += static_cast<std::size_t> (got);
    }

    ::close (fd);

    if (outcome == ReadOutcome::ok && used > maxBytes)
        outcome = ReadOutcome::tooLarge;

    // The caller's string is filled only on success; with any other outcome it stays empty from
    // the clear at the start.
    if (outcome == ReadOutcome::ok)
    {
        buffer.resize (used);
        bytes = std::move (buffer);
    }

    return outcome;
}

NativeHandle PosixFileSystem::openForWriting (const std::string& path)
{
    // O_NOFOLLOW: a symbolic link planted at a temporary name must not redirect the truncation.
    const auto file = openRegular (path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644);

    if (file == invalidHandle)
        return invalidHandle;

    // Cut here rather than with O_TRUNC in the open, so that nothing is truncated before
    // openRegular has accepted the file.
    if (::ftruncate (toDescriptor (file), 0) != 0)
    {
        ::close (toDescriptor (file));
        return invalidHandle;
    }

    return file;
}

bool PosixFileSystem::writeAll (NativeHandle file, const char* data, std::size_t size)
{
    std::size_t done = 0;

    while (done < size)
    {
        // write may take fewer bytes than asked, so each round continues at done. With size 0 the
        // loop is skipped and the result is true.
        const auto written = ::write (toDescriptor (file), data + done, size - done);

        if (written < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;

            return false;
        }

        // No progress and no error: trying again could loop forever.
        if (written == 0)
            return false;

        done += static_cast<std::size_t> (written);
    }

    return true;
}

bool PosixFileSystem::flushToDisk (NativeHandle file)
{
    for (;;)
    {
        if (::fsync (toDescriptor (file)) == 0)
            return true;

        if (errno != EINTR)
            return false;
    }
}

bool PosixFileSystem::closeFile (NativeHandle file)
{
    // Never retried after EINTR: on Linux the descriptor is gone either way.
    return ::close (toDescriptor (file)) == 0;
}

bool PosixFileSystem::removeFile (const std::string& path)
{
    // A file that is already gone counts as removed.
    return ::unlink (path.c_str()) == 0 || errno == ENOENT;
}

bool PosixFileSystem::renameFile (const std::string& source, const std::string& target)
{
    // Source and target must lie on the same file system; otherwise rename fails and moves
    // nothing.
    return ::rename (source.c_str(), target.c_str()) == 0;
}

FileStamp PosixFileSystem::fileStamp (const std::string& path)
{
    struct stat info {};

    // Follows links, so the stamp of a link is that of its target. Failure gives the default
    // stamp, whose exists is false.
    if (::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};

    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t> (info.st_dev);
    stamp.inode = static_cast<std::uint64_t> (info.st_ino);
    stamp.size = static_cast<std::uint64_t> (info.st_size);
    stamp.modifiedNs = nanoseconds (info.st_mtim);
    stamp.changedNs = nanoseconds (info.st_ctim);
    stamp.exists = true;
    return stamp;
}

} // namespace solvane::platform
