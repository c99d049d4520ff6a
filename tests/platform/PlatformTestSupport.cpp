/*
 * Gives the platform tests temporary folders, small file helpers and child processes, and also
 * holds the code those children run. A ChildProcess starts a program, by default the current
 * executable, with "--platform-child" before its role and its standard output joined to a pipe. In
 * the child, runPlatformChild acts on the role and prints flushed lines, which the parent takes
 * with readLine. Wait collects the exit code once and keeps it; kill ends in wait and the
 * destructor begins with kill, so a child does not outlive its object. Windows and POSIX have
 * separate implementations behind the same members.
 */
#include "PlatformTestSupport.h"

#include "platform/FileSystem.h"
#include "platform/ProcessInfo.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#if defined(_WIN32)
#include "platform/Win32Text.h"

#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that the child gets
// the parent's environment.
extern char** environ;
#endif

namespace solvane::test
{

namespace fs = std::filesystem;

// Goes through char8_t text because a path built from a plain string would be read in the system's
// narrow encoding, which on Windows need not be UTF-8.
fs::path pathOf (const std::string& utf8)
{
    return fs::path (std::u8string (utf8.begin(), utf8.end()));
}

std::string utf8Of (const fs::path& path)
{
    const auto text = path.u8string();
    return std::string (text.begin(), text.end());
}

TempFolder::TempFolder()
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;

    // Creating a folder succeeds only if it was not there before, so a name already taken leads to
    // another attempt and is never shared. After 100 failures path stays empty.
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt)
    {
        const auto name = "solvane-platform-" + std::to_string (random()) + "-" + std::to_string (counter++);
        const auto candidate = fs::temp_directory_path() / name;
        std::error_code error;

        if (fs::create_directory (candidate, error))
            path = utf8Of (candidate);
    }
}

TempFolder::~TempFolder()
{
    // The overload with an error code reports failures without throwing, which a destructor must
    // not do.
    std::error_code ignored;

    if (!path.empty())
        fs::remove_all (pathOf (path), ignored);
}

std::string TempFolder::operator/ (const std::string& name) const
{
    return utf8Of (pathOf (path) / pathOf (name));
}

void writeText (const std::string& path, const std::string& text)
{
    // Binary mode keeps line ends as given, so sizes are exact. The temporary stream closes at the
    // end of the statement, and the text is then in the file for the next reader.
    std::ofstream (pathOf (path), std::ios::binary) << text;
}

std::string readText (const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in (pathOf (path), std::ios::binary);
    return {std::istreambuf_iterator<char> (in), {}};
}

ChildProcess::ChildProcess (const std::vector<std::string>& arguments)
    : ChildProcess (platform::currentExecutablePath(), arguments)
{
}

#if defined(_WIN32)

// What a child leaves to manage: its process handle, null if it never started, and the read end of
// its output. Once reaped is set, exitCode is final.
struct ChildProcess::Native
{
    HANDLE process = nullptr;
    HANDLE output = nullptr;
    bool reaped = false;
    int exitCode = -1;
};

namespace
{
    // One argument of a command line as the C run-time splits it: quoted, with backslashes doubled
    // where they come before a quote.
    std::wstring quoted (const std::wstring& argument)
    {
        std::wstring text = L"\"";
        std::size_t backslashes = 0;

        for (const auto c : argument)
        {
            if (c == L'\\')
            {
                ++backslashes;
                continue;
            }

            // Backslashes matter only before a quote: one before a quote becomes 1 * 2 + 1 = 3,
            // the last of them escaping the quote, while one before a letter stays single.
            text.append (c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            text += c;
        }

        // Trailing backslashes would escape the closing quote added next, so they are doubled: an
        // argument ending in one backslash ends in two before that quote.
        text.append (backslashes * 2, L'\\');
        return text + L"\"";
    }
} // namespace

ChildProcess::ChildProcess (const std::string& program, const std::vector<std::string>& arguments)
    : native (new Native())
{
    const auto wideProgram = platform::wideFromUtf8 (program).value_or (std::wstring());
    // The program is repeated as the first word because the child's run-time takes that word as
    // argument 0.
    std::wstring commandLine = quoted (wideProgram) + L" \"--platform-child\"";

    for (const auto& argument : arguments)
        commandLine += L" " + quoted (platform::wideFromUtf8 (argument).value_or (std::wstring()));

    // Both pipe ends are created inheritable, then the read end is taken back, so the child
    // inherits only the end it writes to.
    SECURITY_ATTRIBUTES inheritable{sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;

    if (!::CreatePipe (&readEnd, &writeEnd, &inheritable, 0))
        return;

    ::SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle (STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = ::GetStdHandle (STD_ERROR_HANDLE);

    PROCESS_INFORMATION info{};

    // The call may modify the command line in place, so it gets the string's own writable buffer.
    if (::CreateProcessW (wideProgram.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &info))
    {
        ::CloseHandle (info.hThread);
        native->process = info.hProcess;
    }

    ::CloseHandle (writeEnd);
    // The parent's write end is closed by now, so reading ends when the child does instead of
    // blocking for ever. The read end is kept even if the start failed; the destructor closes it.
    native->output = readEnd;
}

ChildProcess::~ChildProcess()
{
    kill();

    if (native->output != nullptr)
        ::CloseHandle (native->output);

    if (native->process != nullptr)
        ::CloseHandle (native->process);

    delete native;
}

bool ChildProcess::started() const noexcept
{
    return native->process != nullptr;
}

std::string ChildProcess::readLine()
{
    std::string line;
    char c = 0;
    DWORD got = 0;

    // Reads byte by byte so that nothing beyond the newline is taken from the pipe. A child that
    // has ended makes the read fail, which returns whatever has been gathered.
    while (native->output != nullptr && ::ReadFile (native->output, &c, 1, &got, nullptr) && got == 1 && c != '\n')
        line += c;

    // Text-mode output on Windows writes a newline as CR LF, so the CR is removed to give the same
    // line as on POSIX.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();

    return line;
}

int ChildProcess::wait()
{
    if (native->process == nullptr)
        return -1;

    if (!native->reaped)
    {
        DWORD code = 0;
        ::WaitForSingleObject (native->process, INFINITE);
        native->exitCode = ::GetExitCodeProcess (native->process, &code) ? static_cast<int> (code) : -1;
        native->reaped = true;
    }

    return native->exitCode;
}

void ChildProcess::kill()
{
    if (native->process != nullptr && !native->reaped)
    {
        ::TerminateProcess (native->process, 137);
        wait();
        // Replaces the code given to TerminateProcess, so a killed child reports -1, as one ended
        // by a signal does on POSIX.
        native->exitCode = -1;
    }
}

#else

struct ChildProcess::Native
{
    pid_t pid = -1;
    int output = -1;
    bool reaped = false;
    int exitCode = -1;
};

ChildProcess::ChildProcess (const std::string& program, const std::vector<std::string>& arguments)
    : native (new Native())
{
    int pipeEnds[2] = {-1, -1};

    // Both ends close by themselves when the child's program starts; the duplicate made on
    // standard output does not carry that flag and stays open.
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return;

    std::vector<std::string> words{program, "--platform-child"};
    words.insert (words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;

    // The pointers lead into the strings of words, so that list must be complete before this loop
    // and unchanged until the spawn.
    for (auto& word : words)
        argv.push_back (word.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);

    pid_t child = -1;

    if (::posix_spawn (&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        native->pid = child;

    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    // With the parent's write end closed, a read returns 0 once no process holds the pipe open for
    // writing, which is how readLine notices the end.
    native->output = pipeEnds[0];
}

ChildProcess::~ChildProcess()
{
    kill();

    if (native->output >= 0)
        ::close (native->output);

    delete native;
}

bool ChildProcess::started() const noexcept
{
    return native->pid > 0;
}

std::string ChildProcess::readLine()
{
    std::string line;
    char c = 0;

    while (native->output >= 0)
    {
        const auto got = ::read (native->output, &c, 1);

        // A signal can interrupt the read without any data being lost, so it is simply tried
        // again.
        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0 || c == '\n')
            break;

        line += c;
    }

    return line;
}

int ChildProcess::wait()
{
    if (native->pid <= 0)
        return -1;

    // A process can be waited for only once, so later calls return the stored code.
    if (!native->reaped)
    {
        int raw = 0;

        while (::waitpid (native->pid, &raw, 0) < 0 && errno == EINTR)
        {
        }

        native->reaped = true;
        // A child ended by a signal has no exit status and gives -1, so a crash is never mistaken
        // for success.
        native->exitCode = WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
    }

    return native->exitCode;
}

void ChildProcess::kill()
{
    // Both conditions matter: a pid of -1 would address every process the caller may signal, and
    // the number of a reaped child may already belong to another process.
    if (native->pid > 0 && !native->reaped)
    {
        ::kill (native->pid, SIGKILL);
        wait();
    }
}

#endif

namespace
{
    void say (const std::string& line)
    {
        // Output to a pipe is buffered in blocks, so without the flush the parent would wait for a
        // line still held in the child.
        std::fputs ((line + "\n").c_str(), stdout);
        std::fflush (stdout);
    }

    const char* nameOf (platform::LockAttempt attempt)
    {
        switch (attempt)
        {
        case platform::LockAttempt::locked:
            return "locked";
        case platform::LockAttempt::contended:
            return "contended";
        case platform::LockAttempt::failed:
            break;
        }

        return "failed";
    }
} // namespace

// The return value becomes the child's exit code: 0 when the role was carried out, 1 when
// hold-lock did not get its lock, 2 for an unknown role or a wrong number of arguments.
int runPlatformChild (const std::vector<std::string>& arguments)
{
    auto& fileSystem = platform::systemFileSystem();

    if (arguments.size() == 3 && arguments[0] == "hold-lock")
    {
        const auto file = fileSystem.openLockFile (arguments[1]);

        if (file == platform::invalidHandle || fileSystem.tryLockExclusive (file) != platform::LockAttempt::locked)
            return 1;

        say ("locked");
        std::this_thread::sleep_for (std::chrono::milliseconds (std::stoi (arguments[2])));
        // Ends at once without unlocking or running destructors, leaving the release of the lock
        // to the system.
        std::_Exit (0);
    }

    if (arguments.size() == 2 && arguments[0] == "try-lock")
    {
        const auto file = fileSystem.openLockFile (arguments[1]);
        // Nothing is unlocked here either; a lock gained by this attempt ends with the process.
        say (std::string ("result ") +
             (file == platform::invalidHandle ? "failed" : nameOf (fileSystem.tryLockExclusive (file))));
        return 0;
    }

    if (arguments.size() == 1 && arguments[0] == "crash")
    {
        // Sent before the faulting write, so the parent can tell a crash from a child that never
        // got this far. The volatile access keeps the compiler from dropping the write.
        say ("crashing");
        *static_cast<volatile int*> (nullptr) = 1;
        return 0;
    }

    if (arguments.size() == 1 && arguments[0] == "print-exe")
    {
        say (platform::currentExecutablePath());
        return 0;
    }

    return 2;
}

} // namespace solvane::test
