#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace solvane::test
{

// UTF-8 text, the form of every path in the platform layer, to a path of the standard library and back.
std::filesystem::path pathOf (const std::string& utf8);
std::string utf8Of (const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    // The child's path, as UTF-8, with the system's separator.
    std::string operator/ (const std::string& name) const;

    std::string path;
};

void writeText (const std::string& path, const std::string& text);
std::string readText (const std::string& path); // empty when unreadable

// A real child process: a test program (this one unless told otherwise) run with "--platform-child"
// and the given arguments, its standard output read through a pipe.
class ChildProcess
{
public:
    explicit ChildProcess (const std::vector<std::string>& arguments);
    ChildProcess (const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool started() const noexcept;
    std::string readLine(); // one line of its output, without the line end; empty at its end
    int wait();             // its exit code; -1 when it did not exit normally (POSIX: a signal)
    void kill();            // ends it at once, as a crash would, and waits for it

private:
    struct Native;
    Native* native = nullptr;
};

// The child's side: runs the role the arguments name and returns the process's exit code.
//   hold-lock PATH MS   locks PATH, says "locked", waits MS and ends without unlocking
//   try-lock PATH       says "result locked", "result contended" or "result failed"
//   print-exe           says the path of the program it runs
//   crash               writes through a null pointer
int runPlatformChild (const std::vector<std::string>& arguments);

} // namespace solvane::test
