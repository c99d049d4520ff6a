// libFuzzer entry point for the host state's input side: the blob guard, the "dish" text check and
// the record readers, without the plug-in.

#include "StateFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    solvane::fuzz::runOneInput (data, size);
    return 0;
}
