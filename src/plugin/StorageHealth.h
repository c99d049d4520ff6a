#pragma once

#include "store/StoreStatus.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace solvane
{
// The processor's summary of how the shared store is doing, for the page's one line of storage text.
enum class StorageHealth : std::int32_t
{
    ok = 0,          // no line
    retrying = 1,    // a step failed in a way worth retrying, or local changes still wait to be written
    writeFailed = 2, // a step failed otherwise and its work was dropped
    wasReset = 3     // the file and its backup were unreadable and the store started afresh
};

inline constexpr const char* storageUnavailableText = "Shared storage unavailable";

inline juce::String storageHealthText (StorageHealth health)
{
    switch (health)
    {
        case StorageHealth::retrying: return "Shared storage busy; retrying";
        case StorageHealth::writeFailed: return "Shared storage write failed";
        case StorageHealth::wasReset: return "Shared storage was unreadable and has been reset";
        case StorageHealth::ok: break;
    }
    return {};
}

// Busy, failed to lock or read, or failed to write: the same work may well succeed a second later.
constexpr bool isRetriableStoreStatus (StoreStatus status) noexcept
{
    return status == StoreStatus::busy || status == StoreStatus::failure || status == StoreStatus::writeFailed;
}
} // namespace solvane
