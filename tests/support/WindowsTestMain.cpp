// Test entry point of the Windows build.

#include "tests/support/PrivateUserFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kSkippedStatus = 77;
}  // namespace

int main(int argc, char** argv)
{
    const solvane::test::PrivateUserFolders folders;
    if (folders.root.empty()) {
        std::fprintf(stderr, "no private folder for the user's files\n");
        return 1;
    }
    ::_wputenv_s(L"LOCALAPPDATA", folders.Data().c_str());
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Each program of this build is one ctest entry: one that skipped a
    // case says so by its status (the entries' SKIP_RETURN_CODE), so the
    // summary shows it skipped rather than passed. A failure stays one.
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return kSkippedStatus;
    return result;
}
