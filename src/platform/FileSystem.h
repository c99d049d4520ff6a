#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace solvane::platform
{

// An open file of the operating system (a descriptor on POSIX, a HANDLE on Windows).
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle invalidHandle = -1;

// What a path names, following symbolic links.
enum class PathKind
{
    missing,     // nothing there (or a parent is not a folder)
    regularFile,
    directory,
    other,       // a FIFO, socket or device: never read or written as a file
    error        // the question itself failed (permissions, I/O): not the same as missing
};

// The stamp by which one process notices another's writes: a replaced file has a new inode, a
// rewritten one new times and usually a new size.
struct FileStamp
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t modifiedNs = 0;   // since 1970, in nanoseconds
    std::uint64_t changedNs = 0;    // status change time, in nanoseconds
    bool exists = false;            // a regular file whose information could be read

    bool operator== (const FileStamp&) const = default;
};

enum class LockAttempt
{
    locked,
    contended,   // someone else holds it; worth retrying
    failed       // any other error
};

enum class ReadOutcome
{
    ok,
    missing,     // nothing at the path, or a folder
    notRegular,  // a FIFO, socket or device: refused without blocking
    tooLarge,    // larger than the caller's limit; the contents were not kept
    ioError      // opening or reading failed for any other reason
};

// Everything the store asks of the operating system. Production code uses systemFileSystem(); tests
// replace single steps (to fail them, or to stop the process in the middle of a write) by deriving
// from the system's implementation (PosixFileSystem, Win32FileSystem). Paths are UTF-8. Every call
// reports failure by its result and never throws.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // Folders
    virtual PathKind pathKind (const std::string& path) = 0;
    virtual bool createDirectories (const std::string& path) = 0;       // missing parents too
    virtual bool isWritableDirectory (const std::string& path) = 0;
    virtual bool syncDirectory (const std::string& path) = 0;           // makes renames in it durable

    // Lock files: opened read-write, created when absent, never inherited by child processes, regular
    // files only.
    virtual NativeHandle openLockFile (const std::string& path) = 0;
    virtual LockAttempt tryLockExclusive (NativeHandle file) = 0;       // whole file, never waits
    virtual bool isSameFileAsPath (NativeHandle file, const std::string& path) = 0;
    virtual void unlockFile (NativeHandle file) = 0;

    // Reading a whole regular file of at most maxBytes bytes into bytes.
    virtual ReadOutcome readRegularFile (const std::string& path, std::size_t maxBytes, std::string& bytes) = 0;

    // Writing: created when absent, truncated, regular files only (never through a symbolic link).
    virtual NativeHandle openForWriting (const std::string& path) = 0;
    virtual bool writeAll (NativeHandle file, const char* data, std::size_t size) = 0;
    virtual bool flushToDisk (NativeHandle file) = 0;
    virtual bool closeFile (NativeHandle file) = 0;                     // false when the close reported an error

    virtual bool removeFile (const std::string& path) = 0;              // true when nothing is left there
    virtual bool renameFile (const std::string& source, const std::string& target) = 0;  // replaces target atomically

    // The stamp of a regular file; all zero when there is none or it cannot be read.
    virtual FileStamp fileStamp (const std::string& path) = 0;
};

// The process-wide implementation for this operating system.
FileSystem& systemFileSystem();

// The folder part of a path ("/a/b/c" gives "/a/b", "c" gives ".", "/c" gives "/"). On Windows both
// slashes separate, and a drive or share root is its own parent ("C:\a" gives "C:\").
std::string parentFolderOf (const std::string& path);

} // namespace solvane::platform
