/*
 * Brings up a private dbus-daemon and, if wanted, a mocked logind as child processes, then lets a
 * test read back the inhibitors held there. The constructor writes the bus configuration, starts
 * the daemon, waits for its socket and only then starts the mock, which needs a bus to connect to.
 * Ready() turns true once the last awaited step has succeeded; a wait that runs out records a test
 * failure instead of throwing. Each query opens its own connection to address_ and closes it
 * again, and the destructor ends the children.
 */
#pragma once
// A system bus of the test's own (dbus-daemon on a socket in a folder of the
// test's) with logind's stand-in on it, python3-dbusmock's logind template:
// what a program asks of logind over a real D-Bus, and the inhibitors it
// holds. Linux only.

#include "tests/support/ProgramRun.h"
#include "tests/support/SimHelpers.h"
#include "tests/support/TempDir.h"

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace solvane::test {

class LogindStandIn {
public:
    // withLogind false: the bus alone, where nobody answers for logind.
    explicit LogindStandIn(bool withLogind = true)
    {
        const std::string socket = folder_.FilePath("system_bus_socket");
        // Set before the first Spawn, which copies it into the child's environment.
        address_ = "unix:path=" + socket;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the daemon reads it.
        std::ofstream(folder_.FilePath("bus.conf"))
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>"
            << address_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
        // With --nofork the daemon stays the process whose pid Spawn returned, so the destructor
        // signals and reaps the right one.
        bus_ = Spawn({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + folder_.FilePath("bus.conf")});
        if (!WaitUntil([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(30))) {
            ADD_FAILURE() << "no system bus of the test's own";
            return;
        }
        if (!withLogind) {
            ready_ = true;
            return;
        }
        logind_ = Spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"});
        // A running mock is not enough: it is usable once it owns logind's name on the bus, so
        // that is what is polled for.
        ready_ = WaitUntil([&] { return Owned("org.freedesktop.login1"); }, std::chrono::seconds(60));
        if (!ready_)
            ADD_FAILURE() << "logind's stand-in did not come up (python3-dbusmock)";
    }
    ~LogindStandIn()
    {
        // The mock goes first, while its bus still runs. A pid of -1 means never started and must
        // be skipped, because kill(-1, ...) would signal every process the user may signal.
        for (const pid_t pid : {logind_, bus_}) {
            if (pid <= 0)
                continue;
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    LogindStandIn(const LogindStandIn&) = delete;
    LogindStandIn& operator=(const LogindStandIn&) = delete;

    bool Ready() const { return ready_; }
    // What DBUS_SYSTEM_BUS_ADDRESS names it by.
    const std::string& Address() const { return address_; }

    // The inhibitors logind holds: what, who, why, mode.
    std::vector<std::array<std::string, 4>> Inhibitors() const
    {
        std::vector<std::array<std::string, 4>> found;
        sd_bus* bus = Open();
        if (bus == nullptr)
            return found;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The reply is an array of structs, four strings and two unsigned integers each; the array
        // has to be entered before its structs can be read one by one.
        if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "ListInhibitors", &error, &reply, "") >= 0 &&
            sd_bus_message_enter_container(reply, 'a', "(ssssuu)") > 0) {
            const char *what, *who, *why, *mode;
            std::uint32_t uid, pid;
            // The strings read point into the reply, so they are copied into found before the
            // reply is released. The read returns 0 at the end of the array, which ends the loop.
            while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
                found.push_back({what, who, why, mode});
        } else {
            ADD_FAILURE() << "logind's stand-in does not list its inhibitors: " << (error.message ? error.message : "");
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return found;
    }

private:
    pid_t Spawn(const std::vector<std::string>& argv) const
    {
        // The program's path is passed to SpawnVectors separately, so only what follows it counts
        // as arguments.
        std::vector<std::string> arguments(argv.begin() + 1, argv.end());
        SpawnVectors vectors(argv.front(), arguments, {{"DBUS_SYSTEM_BUS_ADDRESS", address_}});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Both children write to this one log; O_APPEND puts each write at its end, so neither
        // overwrites the other's lines.
        posix_spawn_file_actions_addopen(&actions, 2, folder_.FilePath("log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, vectors.Argv(), vectors.Envp()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    sd_bus* Open() const
    {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0)
            return nullptr;
        // Being a bus client makes sd-bus send the Hello call that a message bus expects before
        // anything else. On success the caller owns the connection and must release it.
        if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }

    // Any failure on the way reads as "not owned", so the constructor's wait simply asks again.
    bool Owned(const char* name) const
    {
        sd_bus* bus = Open();
        if (bus == nullptr)
            return false;
        sd_bus_message* reply = nullptr;
        // An int, not a bool: sd-bus stores a D-Bus boolean through an int pointer.
        int owned = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", name) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return owned != 0;
    }

    TempDir folder_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t logind_ = -1;
    bool ready_ = false;
};

}  // namespace solvane::test
