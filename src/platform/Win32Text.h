#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace solvane::platform
{

// UTF-8 (the text of every path in this layer) to UTF-16 (what the wide Win32 calls take) and back.
// Text that is not valid in its encoding gives nothing: a path with a stray byte must name no file,
// rather than a file whose name had that byte replaced.
std::optional<std::wstring> wideFromUtf8 (std::string_view utf8);
std::optional<std::string> utf8FromWide (std::wstring_view wide);

} // namespace solvane::platform
