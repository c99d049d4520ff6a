/*
 * Gives the store tests two tools: file operations that break at a chosen call, and real child
 * processes to run them in. FaultyFileSystem passes its write-sequence calls through goesWrong,
 * which numbers and records them, then hands them to the real POSIX calls unless the fault
 * applies. ChildProcess runs this same binary again with its standard output on a pipe, so what
 * sayToParent prints in the child comes out of readLine or readAll in the parent.
 */
#include "StoreTestSupport.h"

#include "store/CrossProcessFileLock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace solvane::test
{

void sayToParent (const std::string& line)
{
    std::fputs ((line + "\n").c_str(), stdout);
    // Output to a pipe is buffered in full and std::_Exit drops what is still buffered, so without
    // this flush the parent could wait for a line that never arrives.
    std::fflush (stdout);
}

int holdLockUntilEnded (const std::string& lockPath, int holdMs)
{
    CrossProcessFileLock lock { juce::File (lockPath) };
    if (lock.tryLock (5000) != FileLockResult::locked)
        return 1;
    sayToParent ("locked");
    std::this_thread::sleep_for (std::chrono::milliseconds (holdMs));
    std::_Exit (0);
}

TempFolder::TempFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    std::string pattern = (base.getFullPathName() + "/solvane-store-XXXXXX").toStdString();

    // mkdtemp writes the real name over the X's inside pattern. If it fails, folder stays empty,
    // and the destructor then deletes nothing.
    if (::mkdtemp (pattern.data()) != nullptr)
        folder = juce::File (pattern);
}

TempFolder::~TempFolder()
{
    if (folder.getFullPathName().isNotEmpty())
        folder.deleteRecursively();
}

std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;

    if (! file.loadFileAsData (block))
        return {};

    return { static_cast<const char*> (block.getData()), block.getSize() };
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), (std::streamsize) bytes.size());
}

namespace
{
    // "json.tmp" for ".../solvane.shared.v1.json.tmp": the part that tells the store's files apart.
    std::string suffixOf (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        auto name = slash == std::string::npos ? path : path.substr (slash + 1);
        const std::string prefix = "solvane.shared.v1.";
        return name.rfind (prefix, 0) == 0 ? name.substr (prefix.size()) : name;
    }

    // Skips destructors and buffered output. Status 42 differs from the 0, 1 and 2 that the child
    // roles return.
    [[noreturn]] void endLikeACrash() { std::_Exit (42); }
}

bool FaultyFileSystem::goesWrong (const std::string& call, bool isWrite)
{
    // Taken before the push, so a call's number is also its index in calls.
    const auto number = static_cast<int> (calls.size());
    calls.push_back (call);

    if (number != faultAt)
        return false;

    // A halfway stop in a write returns true instead, because writeAll must store the first half
    // before it ends the process.
    if (fault == Fault::stop || (fault == Fault::stopHalfway && ! isWrite))
        endLikeACrash();

    return true;
}

bool FaultyFileSystem::isWritableDirectory (const std::string& path)
{
    return lockFolderWritable && PosixFileSystem::isWritableDirectory (path);
}

platform::ReadOutcome FaultyFileSystem::readRegularFile (const std::string& path, std::size_t maxBytes, std::string& bytes)
{
    // An override that returns nothing lets the real read go ahead. Reads are not numbered, so
    // they never shift faultAt.
    if (readOverride)
        if (const auto outcome = readOverride (path))
            return *outcome;

    return PosixFileSystem::readRegularFile (path, maxBytes, bytes);
}

platform::NativeHandle FaultyFileSystem::openForWriting (const std::string& path)
{
    if (goesWrong ("open " + suffixOf (path)))
        return platform::invalidHandle;

    const auto file = PosixFileSystem::openForWriting (path);
    // Later calls get only the handle, so the name is kept here to label their write, flush and
    // close.
    names[file] = suffixOf (path);
    return file;
}

bool FaultyFileSystem::writeAll (platform::NativeHandle file, const char* data, std::size_t size)
{
    if (goesWrong ("write " + names[file], true))
    {
        if (fault == Fault::stopHalfway)
        {
            PosixFileSystem::writeAll (file, data, size / 2);
            endLikeACrash();
        }

        return false;
    }

    return PosixFileSystem::writeAll (file, data, size);
}

bool FaultyFileSystem::flushToDisk (platform::NativeHandle file)
{
    return ! goesWrong ("flush " + names[file]) && PosixFileSystem::flushToDisk (file);
}

bool FaultyFileSystem::closeFile (platform::NativeHandle file)
{
    // Copied before the erase, since the system may reuse the descriptor number for another file.
    // A handle without a name is closed without being counted.
    auto name = names[file];
    names.erase (file);

    // The descriptor is closed either way, as a real failing close would.
    const bool wrong = name.empty() ? false : goesWrong ("close " + name);
    const bool closed = PosixFileSystem::closeFile (file);
    return closed && ! wrong;
}

bool FaultyFileSystem::removeFile (const std::string& path)
{
    return ! goesWrong ("remove " + suffixOf (path)) && PosixFileSystem::removeFile (path);
}

bool FaultyFileSystem::renameFile (const std::string& source, const std::string& target)
{
    return ! goesWrong ("rename " + suffixOf (source) + ">" + suffixOf (target))
           && PosixFileSystem::renameFile (source, target);
}

bool FaultyFileSystem::syncDirectory (const std::string& path)
{
    // goesWrong comes first so that the sync is still numbered and recorded when failEverySync is
    // set.
    if (goesWrong ("sync folder") || failEverySync)
        return false;

    return PosixFileSystem::syncDirectory (path);
}

ChildProcess::ChildProcess (const std::vector<std::string>& arguments)
{
    int pipeEnds[2] = { -1, -1 };

    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 puts on
    // its standard output. A stray write end, here or in another child, would keep readAll from
    // seeing the end.
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return;

    std::vector<std::string> words { "/proc/self/exe", "--store-child" };
    words.insert (words.end(), arguments.begin(), arguments.end());

    // These pointers lead into words, which must not change until the spawn has returned.
    std::vector<char*> argv;

    for (auto& word : words)
        argv.push_back (word.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);

    pid_t child = -1;

    if (::posix_spawn (&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ) == 0)
        pid = child;

    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    output = pipeEnds[0];
}

ChildProcess::~ChildProcess()
{
    kill();

    if (output >= 0)
        ::close (output);
}

// Reads byte by byte so that nothing after the newline is consumed and a later readAll still gets
// it. An empty result means a blank line or the end of the output.
std::string ChildProcess::readLine()
{
    std::string line;
    char c = 0;

    while (output >= 0)
    {
        const auto got = ::read (output, &c, 1);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0 || c == '\n')
            break;

        line += c;
    }

    return line;
}

std::string ChildProcess::readAll()
{
    std::string text;
    char buffer[4096];

    while (output >= 0)
    {
        const auto got = ::read (output, buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        text.append (buffer, static_cast<std::size_t> (got));
    }

    return text;
}

void ChildProcess::kill()
{
    // Once reaped, the number may belong to another process, so no signal is sent.
    if (pid > 0 && ! reaped)
    {
        ::kill (pid, SIGKILL);
        wait();
    }
}

int ChildProcess::wait()
{
    if (pid <= 0)
        return -1;

    if (! reaped)
    {
        int raw = 0;

        while (::waitpid (pid, &raw, 0) < 0 && errno == EINTR) {}

        // A process can be waited for only once; later calls return the stored status.
        reaped = true;
        status = WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
    }

    return status;
}

} // namespace solvane::test
