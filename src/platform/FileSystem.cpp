/*
 * Picks the file system implementation at compile time and splits paths as text, without asking
 * the disk. parentFolderOf first measures the root with rootLength and then cuts the last name
 * off, never going into the root. A root is therefore its own parent, which is what ends a walk up
 * the folders.
 */
#include "platform/FileSystem.h"

#if defined(_WIN32)
#include "platform/Win32FileSystem.h"
#else
#include "platform/PosixFileSystem.h"
#endif

namespace solvane::platform
{

namespace
{
#if defined(_WIN32)
    using SystemFileSystem = Win32FileSystem;

    bool isSeparator (char c)
    {
        return c == '/' || c == '\\';
    }

    bool isDriveLetter (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // The part of a path that has no parent: "C:\", "C:", "\\server\share\", "\" or nothing.
    std::size_t rootLength (const std::string& path)
    {
        if (path.size() >= 2 && path[1] == ':' && isDriveLetter (path[0]))
            return path.size() >= 3 && isSeparator (path[2]) ? 3 : 2;

        if (path.size() >= 2 && isSeparator (path[0]) && isSeparator (path[1]))
        {
            // For "\\server\share\x" serverEnd is 8 and shareEnd 14, so the root is the first 15
            // characters, "\\server\share\".
            const auto serverEnd = path.find_first_of ("/\\", 2);

            if (serverEnd == std::string::npos)
                return path.size();

            const auto shareEnd = path.find_first_of ("/\\", serverEnd + 1);
            return shareEnd == std::string::npos ? path.size() : shareEnd + 1;
        }

        return !path.empty() && isSeparator (path[0]) ? 1 : 0;
    }
#else
    using SystemFileSystem = PosixFileSystem;

    bool isSeparator (char c)
    {
        return c == '/';
    }

    std::size_t rootLength (const std::string& path)
    {
        return !path.empty() && path[0] == '/' ? 1 : 0;
    }
#endif

    std::string rootOf (const std::string& path, std::size_t root)
    {
        return root == 0 ? std::string (".") : path.substr (0, root);
    }
} // namespace

FileSystem& systemFileSystem()
{
    static SystemFileSystem fileSystem;
    return fileSystem;
}

std::string parentFolderOf (const std::string& path)
{
    const auto root = rootLength (path);
    auto end = path.size();

    // Trailing separators are not a name: for "/a/b/" end drops from 5 to 4, nameStart stops at 3
    // and parentEnd at 2, giving "/a".
    while (end > root && isSeparator (path[end - 1]))
        --end;

    auto nameStart = end;

    while (nameStart > root && !isSeparator (path[nameStart - 1]))
        --nameStart;

    if (nameStart <= root)
        return rootOf (path, root);

    auto parentEnd = nameStart - 1;

    while (parentEnd > root && isSeparator (path[parentEnd - 1]))
        --parentEnd;

    // Repeated separators can lead back to the root: "//c" has nameStart 2 and parentEnd 1, so the
    // result is "/".
    return parentEnd <= root ? rootOf (path, root) : path.substr (0, parentEnd);
}

} // namespace solvane::platform
