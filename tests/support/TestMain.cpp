// Test entry point. Window messages are Qt events, so the test process gets an
// application object: a widget application on the offscreen platform when the
// tests need widgets, a core application otherwise.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#ifdef SOLVANE_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef SOLVANE_TEST_WIDGETS
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
