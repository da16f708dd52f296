// What the custom controls tell a screen reader when they change, heard
// where Qt's bridge to it is on: an X display of the test's own with the
// desktop's accessibility bus. The events are taken as Qt hands them to the
// bridge, so no reader is needed, and the test takes a moment beside the
// screen-reader test of the whole window (tests/wizard/AccessibilityTest.cpp).

#include "tests/support/x11/AccessibilityBus.h"
#include "tests/support/x11/XSession.h"
#include "widgets/CLabel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace solvane::widgets;

namespace {

using Heard = std::vector<std::pair<QObject*, QAccessible::Event>>;
Heard* g_heard = nullptr;

// Qt's bridge comes on once the accessibility bus has answered it.
bool AccessibilityOn()
{
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 20'000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return QAccessible::isActive();
}

// What a change makes Qt tell the bridge.
Heard HeardDuring(const std::function<void()>& change)
{
    Heard heard;
    g_heard = &heard;
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) { g_heard->emplace_back(event->object(), event->type()); });
    change();
    QAccessible::installUpdateHandler(nullptr);
    g_heard = nullptr;
    return heard;
}

}  // namespace

TEST(AccessibilityEvents, ALabelTellsANewTextOnceAndTheSameTextNot)
{
    ASSERT_TRUE(AccessibilityOn()) << "Qt's accessibility did not come on";
    CLabel label;
    label.SetLabelText(QStringLiteral("Update in Process ..."));
    label.show();
    const std::pair<QObject*, QAccessible::Event> renamed{&label, QAccessible::NameChanged};
    const Heard changed = HeardDuring([&] { label.SetLabelText(QStringLiteral("Update Process finished")); });
    EXPECT_EQ(std::count(changed.begin(), changed.end(), renamed), 1) << "the new text was not told";
    const Heard same = HeardDuring([&] { label.SetLabelText(QStringLiteral("Update Process finished")); });
    EXPECT_EQ(std::count(same.begin(), same.end(), renamed), 0) << "the same text was told again";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    solvane::test::XSession session;
    if (!session.Ready()) {
        std::fprintf(stderr, "no X session: %s\n", session.Why().c_str());
        return 1;
    }
    const solvane::test::AccessibilityBus bus;
    if (!bus.Ready()) {
        std::fprintf(stderr, "no accessibility bus: %s\n", qPrintable(bus.Why()));
        return 1;
    }
    const QProcessEnvironment env = bus.Environment(QProcessEnvironment());
    for (const QString& name : env.keys())
        qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
