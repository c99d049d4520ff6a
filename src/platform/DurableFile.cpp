/*
 * Splits a crash-resistant save into two steps, filling a file and moving it over its target, each
 * naming how far it got. Neither cleans up after a failure, so a partly written file stays at its
 * path for the caller to handle.
 */
#include "platform/DurableFile.h"

namespace solvane::platform
{

DurableWriteResult writeFileDurably (FileSystem& fileSystem, const std::string& path, std::string_view bytes)
{
    const auto file = fileSystem.openForWriting (path);

    if (file == invalidHandle)
        return DurableWriteResult::openFailed;

    auto result = DurableWriteResult::written;

    if (! fileSystem.writeAll (file, bytes.data(), bytes.size()))
        result = DurableWriteResult::writeFailed;
    else if (! fileSystem.flushToDisk (file))
        result = DurableWriteResult::flushFailed;

    // Closes after a failed write or flush too, so the handle does not leak; the earlier error
    // wins over a close error.
    const bool closed = fileSystem.closeFile (file);

    if (result == DurableWriteResult::written && ! closed)
        result = DurableWriteResult::closeFailed;

    return result;
}

ReplaceResult replaceFileAtomically (FileSystem& fileSystem, const std::string& source, const std::string& target)
{
    if (! fileSystem.renameFile (source, target))
        return ReplaceResult::failed;

    return fileSystem.syncDirectory (parentFolderOf (target)) ? ReplaceResult::replaced
                                                               : ReplaceResult::replacedNotSynced;
}

} // namespace solvane::platform
