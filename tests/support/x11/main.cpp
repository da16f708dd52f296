// Entry point of the tests in a real window: an X server and a window manager
// of the test's own, and an application object on it for screenshots.

#include "tests/support/x11/XSession.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    // Listing the tests needs no display. Looked for before InitGoogleTest,
    // which takes its own options out of argv.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    solvane::test::XSession session;
    if (!session.Ready()) {
        std::fprintf(stderr, "no X session for the window tests: %s\n", session.Why().c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
