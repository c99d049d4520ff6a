#pragma once

#include "platform/FileSystem.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace solvane
{

// A stamp of the main file by which an instance notices other instances' writes. A replaced file has
// a new file index; a rewritten one new times. An absent or unreadable file is all zero.
struct FileIdentity
{
    std::uint64_t volumeSerial = 0;   // the device
    std::uint64_t fileIndex = 0;      // the inode
    std::uint64_t lastWriteTime = 0;  // modification time, ns since 1970
    std::uint64_t changeTime = 0;     // status change time, ns since 1970
    std::uint64_t size = 0;
    bool exists = false;

    bool operator== (const FileIdentity&) const = default;
};

FileIdentity readFileIdentity (const juce::File& file);
FileIdentity readFileIdentity (const juce::File& file, platform::FileSystem& fileSystem);

} // namespace solvane
