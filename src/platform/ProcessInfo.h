#pragma once

#include <string>

namespace solvane::platform
{

// The full path of the program this process runs (the host, when running as a plug-in), as UTF-8;
// empty when the system cannot tell.
std::string currentExecutablePath();

// Whether the process runs with administrator rights: an elevated token on Windows, effective user 0
// on POSIX. Anything that cannot be found out counts as not elevated.
bool isProcessElevated();

} // namespace solvane::platform
