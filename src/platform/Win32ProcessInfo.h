#pragma once

#include <windows.h>

namespace solvane::platform
{

// The calls that decide whether the process is elevated. Tests put their own in place to take the
// paths that a real token seldom takes (under wine the token is always elevated).
struct TokenCalls
{
    decltype (&::OpenProcessToken) openProcessToken = &::OpenProcessToken;
    decltype (&::GetTokenInformation) getTokenInformation = &::GetTokenInformation;
    decltype (&::CloseHandle) closeHandle = &::CloseHandle;
};

// isProcessElevated through the given calls: the token opened for querying, its four-byte
// TokenElevation read, the token closed; any failure counts as not elevated.
bool isProcessElevated (const TokenCalls& calls);

} // namespace solvane::platform
