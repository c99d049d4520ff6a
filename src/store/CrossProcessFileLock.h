#pragma once

#include "platform/FileSystem.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

namespace solvane
{

enum class FileLockResult : std::int32_t
{
    locked = 0,   // the caller holds the lock (or already held it)
    timeout = 1,  // the deadline passed while waiting for the gate or for the file
    failure = 2   // the lock file cannot be opened or locked for any other reason
};

// An exclusive lock on one lock file, shared by every thread of the process and every process of the
// user. It is two locks taken in series under one deadline: an in-process gate per lock-file path
// (shared by every lock object of the process on that path), then an exclusive whole-file lock on the
// file itself against other processes. The lock file is created on demand, never written, never
// deleted, and open only while the lock is held.
//
// One object is used by one thread at a time. Locks do not nest: tryLock on a held object returns
// locked at once, and one unlock releases it. Two objects on one path exclude each other even on the
// same thread (the second waits for the gate until its deadline), and one object's unlock never
// releases another's.
class CrossProcessFileLock
{
public:
    explicit CrossProcessFileLock (const juce::File& lockFile);
    CrossProcessFileLock (const juce::File& lockFile, platform::FileSystem& fileSystem);
    ~CrossProcessFileLock();

    CrossProcessFileLock (const CrossProcessFileLock&) = delete;
    CrossProcessFileLock& operator= (const CrossProcessFileLock&) = delete;

    // Waits at most timeoutMilliseconds (negative counts as 0) in all; a free lock is taken even with
    // no time to wait. The file lock is polled every 5 ms. Never throws.
    FileLockResult tryLock (int timeoutMilliseconds);

    // Releases whatever this object holds; harmless when it holds nothing.
    void unlock();

    bool isLocked() const noexcept;
    const juce::File& getLockFile() const noexcept;

private:
    class Gate;
    struct State;

    // The gate of a path, shared by every lock object of the process on that exact path text.
    static std::shared_ptr<Gate> gateFor (const juce::String& path);

    FileLockResult attemptLock (int timeoutMilliseconds);

    std::unique_ptr<State> state;
};

} // namespace solvane
