// Test entry point. Tests of the window get a widget application on the
// offscreen platform; the rest run as plain programs.

#include "tests/support/PrivateUserFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifdef SOLVANE_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char** argv)
{
    const solvane::test::PrivateUserFolders folders;
    if (folders.root.empty()) {
        std::fprintf(stderr, "no private folder for the user's files\n");
        return 1;
    }
    setenv("XDG_DATA_HOME", folders.Data().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folders.root.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef SOLVANE_TEST_WIDGETS
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
