/*
 * Copies the file system's stamp of a file into a FileIdentity, by which two readings can be
 * compared; the shorter overload supplies the system file system.
 */
#include "store/FileIdentity.h"

namespace solvane
{

FileIdentity readFileIdentity (const juce::File& file)
{
    return readFileIdentity (file, platform::systemFileSystem());
}

FileIdentity readFileIdentity (const juce::File& file, platform::FileSystem& fileSystem)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return {};

    const auto stamp = fileSystem.fileStamp (path.toStdString());

    // An absent file gives the all-zero identity, so two readings of it compare equal.
    if (! stamp.exists)
        return {};

    FileIdentity identity;
    identity.volumeSerial = stamp.device;
    identity.fileIndex = stamp.inode;
    identity.lastWriteTime = stamp.modifiedNs;
    identity.changeTime = stamp.changedNs;
    identity.size = stamp.size;
    identity.exists = true;
    return identity;
}

} // namespace solvane
