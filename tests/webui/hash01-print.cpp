// Prints the dish's hash01 of each argument, so the page's own copy can be checked against it.
#include "dish/Hash01.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const auto k = static_cast<std::uint32_t> (std::strtoll (argv[i], nullptr, 10));
        std::printf ("%.17g\n", solvane::hash01 (k));
    }
    return 0;
}
