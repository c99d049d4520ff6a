#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace solvane::test
{
// Points XDG_DATA_HOME at a fresh folder for the life of the test process, before anything reads it:
// no instance a test creates, in this process or in its children, touches the user's own shared file.
class TempDataHome
{
public:
    TempDataHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-data-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = pattern;
        else
            folder = "/nonexistent/solvane-data"; // never the user's folder, even when no folder could be made
        ::setenv ("XDG_DATA_HOME", folder.c_str(), 1);
    }

    ~TempDataHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    TempDataHome (const TempDataHome&) = delete;
    TempDataHome& operator= (const TempDataHome&) = delete;

    const std::string& path() const noexcept { return folder; }

private:
    std::string folder;
};
} // namespace solvane::test
