// The Windows side of cli/Worker.h: the console's process relays, the worker
// updates. What the worker would have written goes to the console's process
// as text and is shown there unchanged, so the progress, the questions, the
// JSON result and the exit status are the command line's own.

#include "cli/Worker.h"

#include "cli/WorkerProtocol.h"
#include "platform/Interruptions.h"
#include "platform/Output.h"
#include "platform/Process.h"
#include "platform/windows/Worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

namespace solvane::cli {

namespace {

namespace win = platform::windows;

// The pipes to the other process. Never destroyed: an interruption may
// still be passed on through them from another thread while this process
// ends; their handles are closed in an order that waits for nobody.
win::PipeLines* g_pipes = nullptr;

// The worker's messages to its console's process, written to the pipe by a
// thread of their own: the pipe holds about 4 KB, and the console's process
// may take its time (its console suspends every write while a person
// selects text in it). Never destroyed, as the pipes.
platform::QueuedOutput* g_toConsole = nullptr;

void Send(const worker::Message& message)
{
    if (g_toConsole == nullptr) {
        // The console's process to its worker, whose reader always reads.
        g_pipes->Write(worker::Encode(message));
        return;
    }
    const auto* text = std::get_if<worker::Text>(&message);
    g_toConsole->Hand({text == nullptr ? 2 : text->error ? 1 : 0, worker::Encode(message), text && text->progress});
}

// The other process's next message; lines that are none are passed over.
// Nothing once the pipe has ended.
std::optional<worker::Message> ReadMessage()
{
    while (const auto line = g_pipes->ReadLine())
        if (auto message = worker::Decode(*line))
            return message;
    return std::nullopt;
}

void ForwardInterruption()
{
    Send(worker::Interrupt{});
}

void SayNotice(std::string_view notice)
{
    Send(worker::Text{true, std::string(notice)});
}

// The worker's answers to its prompts, as the reader thread receives them.
struct Answers {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::optional<std::string>> queue;
    bool consoleGone = false;

    void Push(std::optional<std::string> line)
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(line));
        arrived.notify_all();
    }
    std::optional<std::string> Next()
    {
        Send(worker::AnswerWanted{});
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return !queue.empty() || consoleGone; });
        if (queue.empty())
            return std::nullopt;
        std::optional<std::string> line = std::move(queue.front());
        queue.pop_front();
        return line;
    }
};
// Never destroyed either: the reader may still use it while this process ends.
Answers& g_answers = *new Answers;
std::atomic<bool> g_finished{false};

// The worker's reader: interruptions and answers from the console's process,
// and its end.
void ReadFromConsole()
{
    while (const auto message = ReadMessage()) {
        if (std::holds_alternative<worker::Interrupt>(*message))
            win::Interrupt(false);
        else if (const auto* answer = std::get_if<worker::Answer>(&*message))
            g_answers.Push(answer->line);
    }
    // Closed, killed, logged off: before the stop request the worker ends
    // here without changing anything; after it the update goes on, its
    // outcome in its journal.
    {
        std::lock_guard lock(g_answers.mutex);
        g_answers.consoleGone = true;
        g_answers.arrived.notify_all();
    }
    if (!g_finished)
        win::Interrupt(true);
}

DWORD WINAPI Reader(void*)
{
    ReadFromConsole();
    return 0;
}

// Ends the reader before its handle is closed (Windows would make that close
// wait for the pending read): its read is cancelled, or ends as the console's
// process closes its end on the exit message. Whether or not the reader could
// be ended, nothing here waits for long.
void EndReader(HANDLE reader)
{
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ::CancelSynchronousIo(reader);
        ended = ::WaitForSingleObject(reader, 20) == WAIT_OBJECT_0;
    }
    ::CloseHandle(reader);
    // A reader still blocked keeps its handle; the process's end takes both.
    if (ended)
        g_pipes->CloseRead();
}

}  // namespace

std::optional<int> RunInWorker(const Options& options, Terminal& t, const CommandLineContext& context)
{
    win::StartedWorker worker = win::StartWorker(context.program);
    if (!worker.lines) {
        t.err << "fwupdate: the update's worker process could not be started (" << worker.error
              << "); the update runs in this console's process, so closing the console would cut it off.\n";
        return std::nullopt;
    }
    g_pipes = worker.lines.release();
    g_toConsole = nullptr;  // this is the console's side
    Send(worker::Start{options, t.interactive, t.progressBar});
    win::PassInterruptionsTo(&ForwardInterruption);

    // The pipe is read all the time: what the worker says is handed to the
    // terminal's streams, which write it on a thread of their own.
    std::optional<int> status;
    while (const auto message = ReadMessage()) {
        if (const auto* text = std::get_if<worker::Text>(&*message)) {
            std::ostream& stream = text->error ? t.err : t.out;
            if (text->progress)
                platform::WriteProgress(stream, text->text);
            else
                stream << text->text << std::flush;
        } else if (std::holds_alternative<worker::AnswerWanted>(*message)) {
            // The question is on the screen before its answer is read.
            platform::WaitUntilWritten(t.out);
            platform::WaitUntilWritten(t.err);
            std::string answer;
            Send(std::getline(t.in, answer) ? worker::Answer{answer} : worker::Answer{});
        } else if (const auto* exit = std::get_if<worker::Exit>(&*message)) {
            // Both ends closed at once: the worker's reader ends on the
            // broken pipe, and neither process waits for the other.
            status = exit->status;
            break;
        }
    }
    g_pipes->CloseWrite();
    g_pipes->CloseRead();
    const int ended = win::ExitStatusOfProcess(worker.process);
    ::CloseHandle(worker.process);
    if (status)
        return status;
    // Ended on an interruption before the stop request (130), or broke.
    if (ended != platform::kExitInterrupted)
        t.err << "fwupdate: the update's worker process ended without a result (status " << ended
              << "); its journal tells how far it got.\n";
    return ended >= 0 ? ended : static_cast<int>(kExitFailed);
}

std::optional<int> WorkerMain(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 3 || arguments[0] != win::kWorkerOption)
        return std::nullopt;
    g_pipes = win::WorkerPipes(arguments[1], arguments[2]).release();
    if (g_pipes == nullptr)
        return kExitBadArguments;
    const auto first = g_pipes->ReadLine();
    if (!first)
        return platform::kExitInterrupted;  // its console's process went before it said what to do
    const auto message = worker::Decode(*first);
    const auto* start = message ? std::get_if<worker::Start>(&*message) : nullptr;
    if (start == nullptr)
        return kExitBadArguments;
    g_toConsole = new platform::QueuedOutput([](const platform::QueuedOutput::Piece& piece) {
        // A console's process that has gone drops the rest (and it is never
        // waited for: the pipe's end reads as broken).
        g_pipes->Write(piece.text);
    });
    win::SayNoticeThrough(&SayNotice);
    win::HoldBackEndOfSession();
    const HANDLE reader = ::CreateThread(nullptr, 0, Reader, nullptr, 0, nullptr);
    if (reader == nullptr)
        return kExitFailed;

    worker::TextOut outText(false, Send), errText(true, Send);
    worker::LinesIn inLines([] { return g_answers.Next(); });
    std::ostream out(&outText), err(&errText);
    std::istream in(&inLines);
    Terminal terminal{out, err, in, start->interactive, start->progressBar};
    Options options = start->options;
    options.preconditionsConfirmed = true;
    CommandLineContext context;
    context.program = platform::OwnProgramPath();
    const int status = RunCommandLine(options, terminal, context);
    out.flush();
    err.flush();
    g_finished = true;
    Send(worker::Exit{status});
    // Everything said arrives; then the console's process reads the end of
    // the pipe, whatever the reader still does.
    g_toConsole->Flush();
    g_pipes->CloseWrite();
    EndReader(reader);
    return status;
}

}  // namespace solvane::cli
