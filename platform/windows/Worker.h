#pragma once
// The worker process of an update on Windows (cli/Worker.h): this program
// started again without a console, in a process group of its own and out of
// a job that would end it with its parent, two anonymous pipes between them
// (only their ends inherited, by an explicit handle list: ChildProcess.h).
// And the worker's side of interruptions: those its console's process
// passes on, and a log-off or shut-down held back while the instrument is
// stopped (SessionEnd.h).

#include "platform/windows/ChildProcess.h"
#include "platform/windows/SessionEnd.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace solvane::platform::windows {

// Lines over a pipe each way. Writing to a side that has gone fails and
// never ends the program; reading ends there.
//
// Windows serialises synchronous I/O on a handle: closing the read end while
// another thread's ReadFile on it is pending waits for that read. So the
// read end is closed only by its reader's thread, or once that thread has
// ended (CloseRead); the write end may be closed at any time (CloseWrite).
class PipeLines {
public:
    PipeLines(HANDLE read, HANDLE write);
    ~PipeLines();
    PipeLines(const PipeLines&) = delete;
    PipeLines& operator=(const PipeLines&) = delete;

    // From any thread; false once the other side has gone or the end is closed.
    bool Write(std::string_view text);
    // One line without its end; nothing once the other side has gone (or
    // the read was cancelled).
    std::optional<std::string> ReadLine();

    // The other side reads the end of the pipe; later writes are dropped.
    void CloseWrite();
    // Never while another thread may be reading.
    void CloseRead();

private:
    HANDLE read_;
    HANDLE write_;     // under writing_
    std::mutex writing_;
    bool gone_ = false;  // under writing_
    std::mutex reading_;  // see test_hooks::SerialiseCloseWithRead
    std::string pending_;
};

struct StartedWorker {
    HANDLE process = nullptr;  // the caller closes it
    std::unique_ptr<PipeLines> lines;
    std::string error;  // why it could not be started
};

// The option that makes this program a worker, followed by its pipes' handles.
inline constexpr std::string_view kWorkerOption = "--solvane-worker";

StartedWorker StartWorker(const std::string& program);

// In the worker: its pipes from the option's two values; nothing when they
// are not a worker's.
std::unique_ptr<PipeLines> WorkerPipes(const std::string& read, const std::string& write);

// The console's process: from now on Ctrl-C, Ctrl-Break and the console's
// close go to forward (which passes them to the worker, where they are
// decided) instead of ending this process.
void PassInterruptionsTo(void (*forward)());

// The worker: an interruption passed on by its console's process, or the
// console's process gone (quiet: nobody is left to tell). Outside a critical
// span the process ends here with 130, nothing changed; inside it is held.
void Interrupt(bool quiet);

// The worker: where the held notice is said (its standard error is nowhere).
void SayNoticeThrough(void (*say)(std::string_view));

namespace test_hooks {
// Makes a pipe's CloseRead wait for a read pending in another thread, as
// Windows does (Wine does not): a close in the wrong order hangs here too.
void SerialiseCloseWithRead(bool on);
// Calls the console event handler as the system would on its own thread.
BOOL ConsoleEvent(DWORD event);
}  // namespace test_hooks

}  // namespace solvane::platform::windows
