/*
 * Chooses the vector path from the environment and the processor, and keeps the answer for the
 * life of the process.
 */
#include "dsp/VectorPath.h"

#include <cstdlib>
#include <cstring>

namespace solvane
{
namespace
{
    bool hasAvx2() noexcept
    {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        // Checks the operating system's support (XGETBV) as well as the instruction set.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
#else
        return false;
#endif
    }

    VectorPath decide() noexcept
    {
        const char* forced = std::getenv ("SOLVANE_VECTOR_PATH");
        // Only the exact text "sse2" has an effect; any other value leaves the choice to the
        // processor check.
        if (forced != nullptr && std::strcmp (forced, "sse2") == 0)
            return VectorPath::sse2;
        return hasAvx2() ? VectorPath::avx2 : VectorPath::sse2;
    }
} // namespace

VectorPath vectorPath() noexcept
{
    // Initialised once even when threads race here; later changes to the environment are not seen.
    static const VectorPath path = decide();
    return path;
}

const char* vectorPathName (VectorPath path) noexcept
{
    return path == VectorPath::avx2 ? "avx2" : "sse2";
}
} // namespace solvane
