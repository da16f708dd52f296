/*
 * Starts a D-Bus daemon of the test's own, reads the address it prints and asks that bus for the
 * accessibility bus, all in the constructor. A step that fails leaves its reason in why_ and
 * returns with ready_ still false. Environment() passes the address on to programs, so it is of
 * use only once the bus is ready.
 */
#include "tests/support/x11/AccessibilityBus.h"

#include <QFile>

namespace solvane::test {

AccessibilityBus::AccessibilityBus()
{
    if (!runtime_.isValid()) {
        why_ = "no temporary folder";
        return;
    }
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.insert("HOME", runtime_.path());
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    daemon_.setProcessEnvironment(env);
    // Only standard output carries the address; warnings on the error channel must not be read as
    // part of it.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nosyslog", "--print-address=1"});
    if (!daemon_.waitForStarted(20'000)) {
        why_ = "dbus-daemon did not start (scripts/setup-deps.sh installs it)";
        return;
    }
    // Output can arrive in pieces, so this waits for a whole line; it gives up when the daemon
    // ends or 20 seconds bring nothing new.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(20'000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        why_ = "dbus-daemon gave no address";
        return;
    }

    // Asking for the accessibility bus's address starts it (at-spi-bus-launcher
    // by D-Bus activation); Qt only looks for a bus that is already there.
    QProcess ask;
    // The daemon keeps its own copy of env, so this addition reaches only dbus-send.
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    ask.setProcessEnvironment(env);
    ask.start(QStringLiteral("dbus-send"), {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                            "org.a11y.Bus.GetAddress"});
    if (!ask.waitForFinished(30'000) || ask.exitStatus() != QProcess::NormalExit || ask.exitCode() != 0) {
        why_ = "the AT-SPI bus did not start (scripts/setup-deps.sh installs at-spi2-core): " +
               QString::fromUtf8(ask.readAllStandardError());
        return;
    }
    ready_ = true;
}

AccessibilityBus::~AccessibilityBus()
{
    // The AT-SPI launcher and its bus end with the session bus.
    if (daemon_.state() != QProcess::NotRunning) {
        // Waiting after kill() keeps the daemon from outliving its QProcess and the runtime
        // folder.
        daemon_.terminate();
        if (!daemon_.waitForFinished(10'000)) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }
}

QProcessEnvironment AccessibilityBus::Environment(QProcessEnvironment env) const
{
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return env;
}

}  // namespace solvane::test
