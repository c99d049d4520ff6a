#pragma once

#include <cstdint>

namespace solvane
{

// The result of a shared store operation.
enum class StoreStatus : std::int32_t
{
    ok = 0,           // the change was written, or the read succeeded
    unchanged = 1,    // the change would alter nothing; nothing was written
    fresh = 2,        // neither the file nor its backup exists; defaults were read (snapshots only)
    busy = 3,         // the lock was not obtained in time
    failure = 4,      // not available, the lock failed, a file could not be read, or an unexpected error
    reset = 5,        // the file and its backup were both unreadable; defaults were read (snapshots only)
    invalid = 6,      // an argument was refused, the file would be too large or unreadable, the revision is
                      // at its maximum, or the file is of a newer version and must not be overwritten
    writeFailed = 7   // the new file could not be written or moved into place
};

} // namespace solvane
