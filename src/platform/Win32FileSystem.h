#pragma once

#include "platform/FileSystem.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace solvane::platform
{

// Win32 file system, UTF-8 paths turned into UTF-16 at every call. Lock files are opened read-write,
// shared for reading and writing but never for deletion, so a lock file in use cannot be deleted or
// renamed away; their locks are byte-range locks over the whole file (LockFileEx), which belong to the
// handle, so a second handle is refused even within one process. No handle is ever inheritable (no
// security attributes). Writes are forced out with FlushFileBuffers and moved into place by MoveFileExW
// with write-through, which leaves no folder to sync. Not final: tests derive from it.
class Win32FileSystem : public FileSystem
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

    // A replace refused because someone has the target open (another instance reading it, or, under
    // wine, even polling its stamp) is tried again every millisecond for this long after the refusal.
    bool renameFile (const std::string& source, const std::string& target) override;
    static constexpr std::chrono::milliseconds replaceRetryWindow{10};

    FileStamp fileStamp (const std::string& path) override;

protected:
    // One replacing, write-through move: 0 when done, otherwise the system's error code.
    virtual std::uint32_t moveReplacing (const std::wstring& source, const std::wstring& target);
};

} // namespace solvane::platform
