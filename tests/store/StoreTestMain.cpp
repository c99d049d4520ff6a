#include "StoreTestSupport.h"

#include <gtest/gtest.h>

// The store tests start copies of this binary as real child processes ("--store-child ROLE ...").
int main (int argc, char** argv)
{
    if (argc >= 2 && std::string (argv[1]) == "--store-child")
        return solvane::test::runStoreChild (std::vector<std::string> (argv + 2, argv + argc));

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
