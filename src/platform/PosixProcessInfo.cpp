#include "platform/ProcessInfo.h"

#include <unistd.h>
#include <vector>

namespace solvane::platform
{

std::string currentExecutablePath()
{
    // readlink does not say whether it truncated, so a result that fills the buffer is tried again larger.
    for (std::size_t size = 256; size <= 65536; size *= 2)
    {
        std::vector<char> buffer (size);
        const auto length = ::readlink ("/proc/self/exe", buffer.data(), buffer.size());

        if (length < 0)
            return {};

        if (static_cast<std::size_t> (length) < buffer.size())
            return std::string (buffer.data(), static_cast<std::size_t> (length));
    }

    return {};
}

bool isProcessElevated()
{
    return ::geteuid() == 0;
}

} // namespace solvane::platform
