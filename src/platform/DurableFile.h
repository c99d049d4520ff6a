#pragma once

#include "platform/FileSystem.h"

#include <string_view>

namespace solvane::platform
{

enum class DurableWriteResult
{
    written,
    openFailed,
    writeFailed,
    flushFailed,
    closeFailed
};

// Writes the whole file and forces it to the disk before closing it, so that a rename that follows
// can never expose a file whose contents are still only in the cache.
DurableWriteResult writeFileDurably (FileSystem& fileSystem, const std::string& path, std::string_view bytes);

enum class ReplaceResult
{
    replaced,          // the new file is in place and the folder entry is on disk
    replacedNotSynced, // the new file is in place; syncing the folder failed, so a power cut may undo it
    failed             // nothing was moved
};

// Moves source over target in one step (readers see the old file or the new one, never a mix), then
// syncs the folder so that the rename itself survives a power cut.
ReplaceResult replaceFileAtomically (FileSystem& fileSystem, const std::string& source, const std::string& target);

} // namespace solvane::platform
