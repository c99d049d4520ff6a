#include "store/CrossProcessFileLock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace solvane
{

// Not a std::timed_mutex: that belongs to a thread, so a second lock object taking it on the thread
// that already holds it (two plug-in instances on one message thread) would be undefined behaviour.
// The gate belongs to a lock object instead, and only that object can open it again. Waiters are
// served in order of arrival, so an instance that commits in a loop cannot starve the others.
class CrossProcessFileLock::Gate
{
public:
    bool acquireUntil (const void* owner, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> guard (mutex);

        if (holder == nullptr && waiting.empty())
        {
            holder = owner;
            return true;
        }

        waiting.push_back (owner);

        const bool ourTurn = changed.wait_until (guard, deadline, [this, owner]
        {
            return holder == nullptr && waiting.front() == owner;
        });

        if (! ourTurn)
        {
            waiting.erase (std::find (waiting.begin(), waiting.end(), owner));
            guard.unlock();
            changed.notify_all();   // someone else may be first in line now
            return false;
        }

        waiting.pop_front();
        holder = owner;
        return true;
    }

    void release (const void* owner)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);

            if (holder != owner)
                return;

            holder = nullptr;
        }

        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    const void* holder = nullptr;
    std::deque<const void*> waiting;
};

struct CrossProcessFileLock::State
{
    State (const juce::File& file, platform::FileSystem& fs)
        : lockFile (file),
          path (file.getFullPathName()),
          pathText (path.toStdString()),
          folderText (file.getParentDirectory().getFullPathName().toStdString()),
          fileSystem (fs)
    {
    }

    juce::File lockFile;
    juce::String path;
    std::string pathText, folderText;   // made once, so that locking allocates nothing but the wait
    std::shared_ptr<Gate> gate;
    bool ownsGate = false;
    bool held = false;
    platform::NativeHandle handle = platform::invalidHandle;
    platform::FileSystem& fileSystem;
};

namespace
{
    constexpr auto pollInterval = std::chrono::milliseconds (5);

    // A lock file that keeps being replaced while we lock it is not something waiting will fix.
    constexpr int maxReopenAttempts = 16;
}

CrossProcessFileLock::CrossProcessFileLock (const juce::File& lockFile)
    : CrossProcessFileLock (lockFile, platform::systemFileSystem())
{
}

CrossProcessFileLock::CrossProcessFileLock (const juce::File& lockFile, platform::FileSystem& fileSystem)
    : state (std::make_unique<State> (lockFile, fileSystem))
{
    state->gate = gateFor (state->path);
}

CrossProcessFileLock::~CrossProcessFileLock()
{
    unlock();
}

std::shared_ptr<CrossProcessFileLock::Gate> CrossProcessFileLock::gateFor (const juce::String& path)
{
    // Entries are never removed; an expired one gets a fresh gate. The registry lives until the module
    // unloads, and the mutex is held only for the lookup, never while waiting for a gate.
    static std::mutex registryMutex;
    static std::map<juce::String, std::weak_ptr<Gate>> registry;

    const std::lock_guard<std::mutex> guard (registryMutex);
    auto& entry = registry[path];

    if (auto gate = entry.lock())
        return gate;

    auto gate = std::make_shared<Gate>();
    entry = gate;
    return gate;
}

FileLockResult CrossProcessFileLock::tryLock (int timeoutMilliseconds)
{
    // Whatever goes wrong, the object is left idle: a gate kept by a failed attempt would make every
    // later attempt of this process wait for itself.
    try
    {
        return attemptLock (timeoutMilliseconds);
    }
    catch (...)
    {
        unlock();
        return FileLockResult::failure;
    }
}

FileLockResult CrossProcessFileLock::attemptLock (int timeoutMilliseconds)
{
    auto& s = *state;

    if (s.held)
        return FileLockResult::locked;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (0, timeoutMilliseconds));

    if (! s.gate->acquireUntil (&s, deadline))
        return FileLockResult::timeout;

    s.ownsGate = true;

    const auto failed = [this]
    {
        unlock();
        return FileLockResult::failure;
    };

    const auto& path = s.pathText;

    if (! s.fileSystem.isWritableDirectory (s.folderText))
        return failed();

    for (int reopen = 0; reopen < maxReopenAttempts; ++reopen)
    {
        s.handle = s.fileSystem.openLockFile (path);

        if (s.handle == platform::invalidHandle)
            return failed();

        for (;;)
        {
            const auto attempt = s.fileSystem.tryLockExclusive (s.handle);

            if (attempt == platform::LockAttempt::failed)
                return failed();

            if (attempt == platform::LockAttempt::locked)
                break;

            if (Clock::now() >= deadline)
            {
                unlock();
                return FileLockResult::timeout;
            }

            std::this_thread::sleep_until (Clock::now() + pollInterval);
        }

        // Someone may have deleted or replaced the lock file between our open and our lock; a lock on
        // a file no longer at the path excludes nobody, so open whatever is there now and lock that.
        if (s.fileSystem.isSameFileAsPath (s.handle, path))
        {
            s.held = true;
            return FileLockResult::locked;
        }

        s.fileSystem.unlockFile (s.handle);
        s.fileSystem.closeFile (s.handle);
        s.handle = platform::invalidHandle;
    }

    return failed();
}

void CrossProcessFileLock::unlock()
{
    auto& s = *state;

    // The file is released and closed before the gate opens, so the next waiter of this process finds
    // the file free when it gets the gate.
    if (s.held)
        s.fileSystem.unlockFile (s.handle);

    if (s.handle != platform::invalidHandle)
    {
        s.fileSystem.closeFile (s.handle);
        s.handle = platform::invalidHandle;
    }

    s.held = false;

    if (s.ownsGate)
    {
        s.ownsGate = false;
        s.gate->release (&s);
    }
}

bool CrossProcessFileLock::isLocked() const noexcept
{
    return state->held;
}

const juce::File& CrossProcessFileLock::getLockFile() const noexcept
{
    return state->lockFile;
}

} // namespace solvane
