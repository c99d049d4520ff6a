#include "platform/Win32ProcessInfo.h"

#include "platform/ProcessInfo.h"
#include "platform/Win32Text.h"

namespace solvane::platform
{

std::string currentExecutablePath()
{
    // The call truncates silently when the buffer is too small, so a result that fills it is tried
    // again larger, up to the longest path the system allows.
    for (DWORD size = MAX_PATH; size <= 65536; size *= 2)
    {
        std::wstring path (size, L'\0');
        const auto length = ::GetModuleFileNameW (nullptr, path.data(), size);

        if (length == 0)
            return {};

        if (length < size)
        {
            path.resize (length);
            return utf8FromWide (path).value_or (std::string());
        }
    }

    return {};
}

bool isProcessElevated (const TokenCalls& calls)
{
    HANDLE token = nullptr;

    if (!calls.openProcessToken (::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;

    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    const bool read =
        calls.getTokenInformation (token, TokenElevation, &elevation, sizeof (elevation), &returned) != 0 &&
        returned == sizeof (elevation);
    calls.closeHandle (token);

    return read && elevation.TokenIsElevated != 0;
}

bool isProcessElevated()
{
    return isProcessElevated (TokenCalls{});
}

} // namespace solvane::platform
