#pragma once

#include "platform/PosixFileSystem.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace solvane::test
{

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& file() const noexcept { return folder; }
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

// For child processes of the tests: a line to the parent on standard output, flushed at once.
void sayToParent (const std::string& line);

// Takes the lock file's lock, says "locked", holds it for holdMs and ends the process without
// unlocking, so that only the process's end can release it. Returns 1 when the lock was not taken.
int holdLockUntilEnded (const std::string& lockPath, int holdMs);

std::string readBytes (const juce::File& file);                        // empty when unreadable
void writeBytes (const juce::File& file, const std::string& bytes);

// The POSIX file system with faults on demand. Every call of the write sequence (open for writing,
// write, flush, close, remove, rename, folder sync) is numbered from 0 and recorded; one of them can
// be made to fail, or to end the process on the spot as a crash would (in a child process).
class FaultyFileSystem : public platform::PosixFileSystem
{
public:
    enum class Fault
    {
        fail,          // the call reports failure (the real call is not made, except close)
        stop,          // the process ends before the call
        stopHalfway    // a write stores half its bytes, then the process ends; other calls as stop
    };

    int faultAt = -1;                 // the number of the call that goes wrong; -1 for none
    Fault fault = Fault::fail;
    bool failEverySync = false;       // folder syncs fail, the renames they follow still happen
    bool lockFolderWritable = true;   // false: the lock's folder check fails
    std::function<std::optional<platform::ReadOutcome> (const std::string& path)> readOverride;

    std::vector<std::string> calls;   // "open json.tmp", "rename json.tmp>json", "sync folder", ...

    bool isWritableDirectory (const std::string& path) override;
    platform::ReadOutcome readRegularFile (const std::string& path, std::size_t maxBytes, std::string& bytes) override;
    platform::NativeHandle openForWriting (const std::string& path) override;
    bool writeAll (platform::NativeHandle file, const char* data, std::size_t size) override;
    bool flushToDisk (platform::NativeHandle file) override;
    bool closeFile (platform::NativeHandle file) override;
    bool removeFile (const std::string& path) override;
    bool renameFile (const std::string& source, const std::string& target) override;
    bool syncDirectory (const std::string& path) override;


private:
    // Records the call; true when it is the one to go wrong (after ending the process for stops).
    bool goesWrong (const std::string& call, bool isWrite = false);

    std::map<platform::NativeHandle, std::string> names;
};

// A real child process: this test binary run again with "--store-child" and the given arguments.
class ChildProcess
{
public:
    explicit ChildProcess (const std::vector<std::string>& arguments);
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    std::string readLine();          // one line of the child's standard output, without the newline
    std::string readAll();           // the rest of its output, up to its exit
    int wait();                      // the exit status; -1 when it did not exit normally
    void kill();                     // ends it at once, as a crash would
    bool started() const noexcept { return pid > 0; }

private:
    int pid = -1;
    int output = -1;
    bool reaped = false;
    int status = -1;
};

// The child side: runs the role named by the arguments and returns the process's exit status.
int runStoreChild (const std::vector<std::string>& arguments);

} // namespace solvane::test
