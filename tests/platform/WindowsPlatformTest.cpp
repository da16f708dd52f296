// The Windows side of the platform: sockets, the instrument lock, hashing,
// the user's files, children side by side, ICMP echo and name lookup.

#include "platform/HostAddress.h"
#include "platform/IcmpEcho.h"
#include "platform/Interruptions.h"
#include "platform/Process.h"
#include "platform/Sha256.h"
#include "platform/SingleInstance.h"
#include "platform/Socket.h"
#include "platform/UserFiles.h"
#include "platform/windows/Worker.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace solvane::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

TEST(Sha256OnWindows, KnownDigests)
{
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sha256Hex(c.text), c.digest) << c.text.size() << " bytes";
}

TEST(InstrumentLockOnWindows, HeldUntilItsHolderGoes)
{
    const std::string name = "SOLVANEFWUPDATE-test-" + std::to_string(::GetCurrentProcessId());
    {
        const SingleInstanceLock first(name);
        ASSERT_FALSE(first.AlreadyExists());
        const SingleInstanceLock second(name);
        EXPECT_TRUE(second.AlreadyExists());
        const SingleInstanceLock other(name + "-other");
        EXPECT_FALSE(other.AlreadyExists()) << "another instrument's lock is free";
    }
    const SingleInstanceLock again(name);
    EXPECT_FALSE(again.AlreadyExists()) << "free once its holder has gone";
}

// An object of another kind under the lock's name (planted, or another
// user's): the lock is not made, is never taken for free, and says why.
TEST(InstrumentLockOnWindows, ANameTakenByAnotherKindOfObjectRefusesTheLock)
{
    const std::string name = "SOLVANEFWUPDATE-test-event-" + std::to_string(::GetCurrentProcessId());
    const std::string path = SingleInstanceLock::PathFor(name);
    const std::wstring wide(path.begin(), path.end());
    const HANDLE planted = ::CreateEventW(nullptr, TRUE, FALSE, wide.c_str());
    ASSERT_NE(planted, nullptr);
    {
        const SingleInstanceLock lock(name);
        EXPECT_EQ(lock.GetState(), SingleInstanceLock::State::NotTaken);
        EXPECT_FALSE(lock.AlreadyExists());
        EXPECT_NE(lock.Reason().find("cannot be made"), std::string::npos) << lock.Reason();
    }
    ::CloseHandle(planted);
    const SingleInstanceLock lock(name);
    EXPECT_TRUE(lock.Held()) << "positive control: " << lock.Reason();
}

// The instrument's lock is the machine's (Global\), with an access list of
// its own: a second holder of this user is told so; a name another account
// made first and lets no one see is held, by another user, and free once
// its holder has gone.
TEST(InstrumentLockOnWindows, OneForTheWholeMachine)
{
    const std::string name =
        std::string(kMachineWide) + "solvane-fwupdate-test-" + std::to_string(::GetCurrentProcessId());
    const std::string path = SingleInstanceLock::PathFor(name);
    EXPECT_EQ(path, "Global\\solvane-fwupdate-test-" + std::to_string(::GetCurrentProcessId()));
    EXPECT_EQ(SingleInstanceLock::PathFor(InstrumentLockName(IPv4{{10, 0, 0, 7}})), "Global\\solvane-fwupdate-10.0.0.7");
    {
        const SingleInstanceLock first(name);
        ASSERT_TRUE(first.Held()) << first.Reason();
        const SingleInstanceLock second(name);
        EXPECT_EQ(second.GetState(), SingleInstanceLock::State::HeldElsewhere) << second.Reason();
        EXPECT_EQ(second.GetHolder(), SingleInstanceLock::Holder::ThisUser);
    }
    // Another account's object (here the system's): one that lets every
    // account see whose it is names its owner; one that lets no one in is
    // held all the same.
    for (const wchar_t* sddl : {L"O:SYD:P(A;;0x00120000;;;WD)", L"O:SYD:P"}) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        const std::wstring wide(path.begin(), path.end());
        const HANDLE planted = ::CreateMutexExW(&attributes, wide.c_str(), 0, SYNCHRONIZE);
        ::LocalFree(descriptor);
        ASSERT_NE(planted, nullptr) << ::GetLastError();
        {
            const SingleInstanceLock lock(name);
            EXPECT_EQ(lock.GetState(), SingleInstanceLock::State::HeldElsewhere) << lock.Reason();
            EXPECT_EQ(lock.GetHolder(), SingleInstanceLock::Holder::OtherUser);
            if (std::wstring(sddl).find(L"WD") != std::wstring::npos) {
                EXPECT_NE(lock.HolderName().find("SYSTEM"), std::string::npos) << lock.HolderName();
            }
        }
        ::CloseHandle(planted);
    }
    const SingleInstanceLock again(name);
    EXPECT_TRUE(again.Held()) << "free once its holder has gone: " << again.Reason();
}

// A listening socket on a loopback address of this test's own.
IPv4 OwnLoopback(unsigned n)
{
    const unsigned pid = static_cast<unsigned>(::GetCurrentProcessId());
    return IPv4{{127, static_cast<std::uint8_t>(100 + pid % 50), static_cast<std::uint8_t>(n),
                 static_cast<std::uint8_t>(1 + pid % 250)}};
}

struct Pair {
    SocketHandle listener = kNoSocket, client = kNoSocket, server = kNoSocket;
    IPv4 at{};
    ~Pair()
    {
        for (SocketHandle s : {listener, client, server})
            CloseSocket(s);
    }
};

void Connected(Pair& p, unsigned n)
{
    std::string error;
    p.at = OwnLoopback(n);
    p.listener = Listen(p.at, 48898, 4, &error);
    ASSERT_NE(p.listener, kNoSocket) << error;
    p.client = OpenTcpSocket(true);
    ASSERT_NE(p.client, kNoSocket);
    ASSERT_EQ(ConnectBefore(p.client, p.at, 48898, DeadlineAfter(5s)), ConnectResult::Connected);
    ASSERT_TRUE(SetNonBlocking(p.client, false));
    PollEntry e{p.listener, kPollReadable};
    ASSERT_EQ(Poll(std::span(&e, 1), 5000), 1);
    IPv4 peer{};
    p.server = Accept(p.listener, &peer);
    ASSERT_NE(p.server, kNoSocket);
    EXPECT_EQ(LocalAddressOf(p.client), std::optional<IPv4>(peer)) << "the host's address on the connection";
}

TEST(SocketsOnWindows, BytesBothWaysAndTheWaitsBetween)
{
    Pair p;
    ASSERT_NO_FATAL_FAILURE(Connected(p, 1));
    ASSERT_TRUE(SetNoDelay(p.client));

    std::array<std::uint8_t, 16> buffer{};
    // Nothing sent yet: a look without waiting finds nothing...
    EXPECT_EQ(Receive(p.server, buffer, true), -1);
    EXPECT_EQ(LastSocketError(), SocketError::WouldBlock);
    // ...and a receive with its time-out runs out.
    ASSERT_TRUE(SetReceiveTimeout(p.client, 50ms));
    EXPECT_EQ(Receive(p.client, buffer), -1);
    EXPECT_EQ(LastSocketError(), SocketError::WouldBlock);

    const std::uint8_t hello[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(Send(p.client, hello), 5);
    PollEntry e{p.server, kPollReadable};
    ASSERT_EQ(Poll(std::span(&e, 1), 5000), 1);
    EXPECT_NE(e.revents & kPollReadable, 0);
    ASSERT_EQ(Receive(p.server, buffer, true), 5);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 5), std::vector<std::uint8_t>(hello, hello + 5));

    ASSERT_EQ(Send(p.server, std::span(hello, 3), true), 3);
    ASSERT_TRUE(SetReceiveTimeout(p.client, 5s));
    EXPECT_EQ(Receive(p.client, buffer), 3) << "a receive within its time-out gets what came";

    // The peer closes: the receive says so with 0, not an error.
    CloseSocket(p.server);
    p.server = kNoSocket;
    EXPECT_EQ(Receive(p.client, buffer), 0);
}

TEST(SocketsOnWindows, ConnectingWhereNobodyListensIsRefused)
{
    const SocketHandle s = OpenTcpSocket(true);
    ASSERT_NE(s, kNoSocket);
    EXPECT_EQ(ConnectBefore(s, OwnLoopback(2), 48898, DeadlineAfter(5s)), ConnectResult::Refused);
    CloseSocket(s);
    const SocketHandle blocking = OpenTcpSocket();
    EXPECT_FALSE(Connect(blocking, OwnLoopback(2), 48898));
    CloseSocket(blocking);
}

TEST(SocketsOnWindows, TheSameAddressIsNotListenedOnTwice)
{
    std::string error;
    const SocketHandle first = Listen(OwnLoopback(3), 48898, 4, &error);
    ASSERT_NE(first, kNoSocket) << error;
    const SocketHandle second = Listen(OwnLoopback(3), 48898, 4, &error);
    EXPECT_EQ(second, kNoSocket);
    EXPECT_NE(error.find(FormatIPv4(OwnLoopback(3))), std::string::npos) << error;
    CloseSocket(first);
    CloseSocket(second);
}

TEST(SocketsOnWindows, AWakerEndsAWait)
{
    PollWaker waker;
    std::string error;
    ASSERT_TRUE(waker.Open(&error)) << error;
    PollEntry e{waker.Handle(), kPollReadable};
    EXPECT_EQ(Poll(std::span(&e, 1), 0), 0) << "not woken yet";
    std::thread other([&] { waker.Wake(); });
    EXPECT_EQ(Poll(std::span(&e, 1), 10000), 1);
    other.join();
    waker.Drain();
    EXPECT_EQ(Poll(std::span(&e, 1), 0), 0) << "drained";
}

TEST(UserFilesOnWindows, AFileIsReplacedWhole)
{
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(UserDataFolder(), fs::path(local));
    const fs::path file = fs::path(local) / "replace-test.txt";
    std::string error;
    ASSERT_TRUE(ReplaceFileDurably(file, "first, and longer\n", &error)) << error;
    ASSERT_TRUE(ReplaceFileDurably(file, "second\n", &error)) << error;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "second\n");

    std::FILE* journal = OpenForAppending(fs::path(local) / "journal.log");
    ASSERT_NE(journal, nullptr);
    std::fputs("one\n", journal);
    std::fclose(journal);
    journal = OpenForAppending(fs::path(local) / "journal.log");
    ASSERT_NE(journal, nullptr);
    std::fputs("two\n", journal);
    std::fclose(journal);
    std::ifstream log(fs::path(local) / "journal.log", std::ios::binary);
    std::stringstream lines;
    lines << log.rdbuf();
    EXPECT_EQ(lines.str(), "one\ntwo\n") << "appended, in binary: no line end changed";
}

// A file another program holds open without sharing its deletion for a
// moment is removed once it lets go; one that is not there counts as removed.
TEST(UserFilesOnWindows, AFileHeldOpenForAMomentIsRemovedOnceLetGo)
{
    const fs::path file = fs::path(::_wgetenv(L"LOCALAPPDATA")) / "held.log";
    std::ofstream(file) << "journal";
    const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_FALSE(::DeleteFileW(file.c_str())) << "positive control: held so, it cannot be removed at once";
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        ::CloseHandle(held);
    });
    std::string error;
    const bool removed = RemoveFile(file, &error);
    release.join();
    EXPECT_TRUE(removed) << error;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(RemoveFile(file, &error)) << error;
}

// A log-off or shut-down asks each top-level window whether the session may
// end: the worker's hidden one says no while the instrument is stopped, yes
// outside; either answer counts as an interruption held (nothing new starts,
// the system may end an agreeing program at any moment).
TEST(EndOfSessionOnWindows, RefusedOnlyInsideACriticalSpan)
{
    windows::HoldBackEndOfSession();
    const HWND window = windows::EndOfSessionWindow();
    // Wine without a display has no window driver; Windows always has one.
    // Run on a display of its own (SOLVANE_EXPECT_WINDOWS), it must not skip.
    if (window == nullptr && std::getenv("SOLVANE_EXPECT_WINDOWS") == nullptr &&
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
        GTEST_SKIP() << "Wine without a display makes no windows";
    ASSERT_NE(window, nullptr) << "no hidden window could be made";
    EXPECT_FALSE(::IsWindowVisible(window));
    EXPECT_EQ(::GetParent(window), nullptr) << "top-level, not message-only";
    const auto ask = [&] { return ::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF); };
    EXPECT_FALSE(InterruptionHeld());
    EXPECT_EQ(ask(), TRUE);
    EXPECT_TRUE(InterruptionHeld()) << "agreed: nothing new starts";
    test_hooks::ForgetHeldInterruption();
    {
        const CriticalSpan outer;
        const CriticalSpan inner;
        EXPECT_EQ(ask(), FALSE);
        EXPECT_TRUE(InterruptionHeld());
    }
    EXPECT_EQ(ask(), TRUE) << "the span is over";
    test_hooks::ForgetHeldInterruption();
}

// Run by the test below: the session ends while no span is open (its
// scratch file named), or while one is.
TEST(EndOfSessionProbe, TheSessionEnds)
{
    const auto& argv = ::testing::internal::GetArgvs();
    const bool outside = std::find(argv.begin(), argv.end(), "--session-ends-outside-a-span") != argv.end();
    const bool inside = std::find(argv.begin(), argv.end(), "--session-ends-inside-a-span") != argv.end();
    if (!outside && !inside)
        return;
    windows::HoldBackEndOfSession();
    const HWND window = windows::EndOfSessionWindow();
    if (window == nullptr)
        std::_Exit(2);
    fs::path scratch;
    for (const std::string& a : argv)
        if (a.rfind("--scratch=", 0) == 0)
            scratch = fs::path(a.substr(10));
    std::ofstream(scratch) << "half a file";
    const ScratchFile guard(scratch);
    if (outside) {
        ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        std::_Exit(3);  // still here: the session's end did not end the program
    }
    // Inside: the answer waits until the span ends; the program ends with
    // what it finished.
    std::atomic<bool> answered{false};
    std::thread session([&] {
        ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        answered = true;
    });
    {
        const CriticalSpan span;
        ::Sleep(300);
        if (answered)
            std::_Exit(4);
    }
    session.join();
    std::_Exit(InterruptionHeld() ? 5 : 6);
}

// The session's end itself: outside a span the program ends at once with
// 130, its scratch file removed; inside one the answer waits for the span.
TEST(EndOfSessionOnWindows, TheSessionsEndEndsTheProgramAtOnceOutsideASpan)
{
    const std::string self = OwnProgramPath();
    const fs::path local = fs::path(::_wgetenv(L"LOCALAPPDATA"));
    const std::string outsideScratch = (local / ".scratch-outside").string();
    const std::string insideScratch = (local / ".scratch-inside").string();
    const auto runs = RunSideBySide(
        self,
        {{"--gtest_filter=EndOfSessionProbe.*", "--session-ends-outside-a-span", "--scratch=" + outsideScratch},
         {"--gtest_filter=EndOfSessionProbe.*", "--session-ends-inside-a-span", "--scratch=" + insideScratch}},
        [](std::size_t, const std::string&) {});
    ASSERT_EQ(runs.size(), 2u);
    if (runs[0].exitStatus == 2 && std::getenv("SOLVANE_EXPECT_WINDOWS") == nullptr)
        GTEST_SKIP() << "Wine without a display makes no windows";
    EXPECT_EQ(runs[0].exitStatus, kExitInterrupted) << "3: the program went on";
    EXPECT_FALSE(fs::exists(fs::path(outsideScratch))) << "the scratch file stayed behind";
    EXPECT_EQ(runs[1].exitStatus, 5) << "4: answered inside the span; 6: not held";
    EXPECT_TRUE(fs::exists(fs::path(insideScratch))) << "positive control: a program that went on keeps it";
}

// Not a test of its own: the child program of the test below. Run with
// --speak=<status> it writes to both streams and ends with that status.
TEST(ChildProgram, Speaks)
{
    for (const std::string& a : ::testing::internal::GetArgvs()) {
        if (a.rfind("--speak=", 0) != 0)
            continue;
        const int status = std::atoi(a.c_str() + 8);
        std::cout << "out of " << status << std::flush;
        std::cerr << "first line\r\nsecond line\nlast without end" << std::flush;
        std::_Exit(status);
    }
}

TEST(ChildrenOnWindows, SideBySideWithTheirOutputAndStatus)
{
    const std::string self = OwnProgramPath();
    ASSERT_TRUE(fs::exists(self)) << self;
    std::vector<std::vector<std::string>> lists = {{"--gtest_filter=ChildProgram.Speaks", "--speak=3"},
                                                   {"--gtest_filter=ChildProgram.Speaks", "--speak=5"}};
    std::vector<std::vector<std::string>> lines(2);
    const auto runs = RunSideBySide(self, lists, [&](std::size_t i, const std::string& line) {
        lines.at(i).push_back(line);
    });
    ASSERT_EQ(runs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const int status = i == 0 ? 3 : 5;
        EXPECT_TRUE(runs[i].started) << runs[i].error;
        EXPECT_EQ(runs[i].exitStatus, status);
        EXPECT_NE(runs[i].out.find("out of " + std::to_string(status)), std::string::npos) << runs[i].out;
        EXPECT_EQ(lines[i], (std::vector<std::string>{"first line", "second line", "last without end"}));
    }

    const auto missing = RunSideBySide(self + "-no-such-program.exe", {{}}, [](std::size_t, const std::string&) {});
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_FALSE(missing[0].started);
    EXPECT_EQ(missing[0].exitStatus, -1);
    EXPECT_FALSE(missing[0].error.empty());
}

TEST(NamesOnWindows, LookupAndEcho)
{
    EXPECT_EQ(ResolveIPv4("127.0.0.1"), std::optional<IPv4>(IPv4{{127, 0, 0, 1}}));
    EXPECT_EQ(ResolveIPv4("localhost"), std::optional<IPv4>(IPv4{{127, 0, 0, 1}}));
    EXPECT_EQ(ResolveIPv4("no-such-host.invalid"), std::nullopt);
    ASSERT_TRUE(IcmpSocketAvailable(IcmpSocketKind::Automatic));
    EXPECT_TRUE(IcmpEcho("127.0.0.1", 2000));
    EXPECT_FALSE(IcmpEcho("no-such-host.invalid", 2000));
}

}  // namespace
