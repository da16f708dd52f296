#pragma once
// A desktop's accessibility bus of the test's own: a D-Bus session bus with
// the AT-SPI bus launched on it, as a desktop session starts it before any
// program, so programs started with Address() in DBUS_SESSION_BUS_ADDRESS
// tell screen readers (here: the test, through pyatspi) what they show.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace solvane::test {

class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool Ready() const { return ready_; }
    const QString& Why() const { return why_; }
    // env with this session's bus and Qt's accessibility switched on.
    QProcessEnvironment Environment(QProcessEnvironment env) const;

private:
    QTemporaryDir runtime_;
    QProcess daemon_;
    QString address_;
    QString why_;
    bool ready_ = false;
};

}  // namespace solvane::test
