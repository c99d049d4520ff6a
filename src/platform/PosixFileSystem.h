#pragma once

#include "platform/FileSystem.h"

namespace solvane::platform
{

// POSIX file system: flock locks on descriptors opened with O_CLOEXEC (never fcntl record locks, which
// belong to the whole process and vanish when any descriptor of the file is closed), fsync for
// durability, rename for atomic replacement. Not final: tests derive from it to inject faults.
class PosixFileSystem : public FileSystem
{
public:
    PathKind pathKind (const std::string& path) override;
    bool createDirectories (const std::string& path) override;
    bool isWritableDirectory (const std::string& path) override;
    bool syncDirectory (const std::string& path) override;

    NativeHandle openLockFile (const std::string& path) override;
    LockAttempt tryLockExclusive (NativeHandle file) override;
    bool isSameFileAsPath (NativeHandle file, const std::string& path) override;
    void unlockFile (NativeHandle file) override;

    ReadOutcome readRegularFile (const std::string& path, std::size_t maxBytes, std::string& bytes) override;

    NativeHandle openForWriting (const std::string& path) override;
    bool writeAll (NativeHandle file, const char* data, std::size_t size) override;
    bool flushToDisk (NativeHandle file) override;
    bool closeFile (NativeHandle file) override;

    bool removeFile (const std::string& path) override;
    bool renameFile (const std::string& source, const std::string& target) override;

    FileStamp fileStamp (const std::string& path) override;
};

} // namespace solvane::platform
