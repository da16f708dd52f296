// Test entry point of the Windows build.

#include "tests/support/PrivateUserFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const solvane::test::PrivateUserFolders folders;
    if (folders.root.empty()) {
        std::fprintf(stderr, "no private folder for the user's files\n");
        return 1;
    }
    ::_wputenv_s(L"LOCALAPPDATA", folders.Data().c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
