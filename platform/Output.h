#pragma once
// What the program says on a terminal, a console or a pipe, written by a
// thread of its own: a reader that takes nothing for a while (a terminal
// paused with Ctrl-S, a console in which a person selects text, a parent
// that reads its children's pipes one after the other) never holds whoever
// hands the text over. The text waits instead: everything in the order it
// was handed over, except a progress that a newer one overtakes before it
// was written, which is dropped.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

namespace solvane::platform {

class Wakeup;

class QueuedOutput {
public:
    struct Piece {
        int stream = 0;  // the writer's to say what it means (standard output, error, ...)
        std::string text;
        bool progress = false;
    };
    // Writes one piece whole, for as long as its reader takes; what a reader
    // that has gone means is the writer's to decide (text to it is dropped).
    using Writer = std::function<void(const Piece&)>;

    explicit QueuedOutput(Writer write);
    // Everything handed over is written first.
    ~QueuedOutput();
    QueuedOutput(const QueuedOutput&) = delete;
    QueuedOutput& operator=(const QueuedOutput&) = delete;

    // Never waits. A progress replaces one of the same stream that still
    // waits as the last piece; any other piece is kept.
    void Hand(Piece piece);
    // Waits until everything handed over so far is written.
    void Flush();
    // From a signal handler (nothing but atomics and the wake-up): text that
    // lives as long as the program, to be written after what was handed
    // over before it and before what follows.
    void HandFromSignalHandler(int stream, std::string_view text);

private:
    void Run();
    // With mutex_ held: whether nothing waits to be written.
    bool Idle() const;

    struct Waiting {
        Piece piece;
        std::uint64_t number;  // in the order handed over
    };

    Writer write_;
    std::mutex mutex_;
    std::condition_variable written_;
    std::deque<Waiting> waiting_;  // under mutex_
    std::atomic<std::uint64_t> handed_{0};  // the last piece's number
    bool writing_ = false;       // under mutex_: a piece is with the writer
    bool ending_ = false;        // under mutex_
    std::atomic<const char*> signalText_{nullptr};
    std::atomic<std::size_t> signalSize_{0};
    std::atomic<int> signalStream_{0};
    std::atomic<std::uint64_t> signalAfter_{0};  // the number it goes behind
    std::atomic<bool> signalPending_{false};
    std::unique_ptr<Wakeup> wake_;
    std::thread thread_;
};

// A stream's buffer that knows a progress from other text (a progress bar
// redrawn on its line, a line of percent): what the command line's progress
// writes to, when its stream has such a buffer.
class ProgressBuffer : public std::streambuf {
public:
    // Text that a newer progress may overtake before it is written.
    virtual void Progress(std::string_view text) = 0;
    // Waits until what this buffer was given is written (a question is on
    // the screen before its answer is read); at once where nothing waits.
    virtual void WaitUntilWritten() {}
};

// A progress on out: overtaken by a newer one where out's buffer is a
// ProgressBuffer, otherwise written and flushed as it is.
void WriteProgress(std::ostream& out, std::string_view text);
// Flushes out and waits until its text is written, where out's buffer is a
// ProgressBuffer.
void WaitUntilWritten(std::ostream& out);

// A stream's buffer that hands its text on a line at a time and at each
// flush (a prompt, a progress bar's line without a line end), and a
// progress as a piece of its own, behind what the stream held.
class HandingBuffer : public ProgressBuffer {
public:
    void Progress(std::string_view text) final;

protected:
    // Where the text goes.
    virtual void Hand(std::string text, bool progress) = 0;
    // Hands on what is held: whole lines, or all of it. A buffer's own
    // destructor hands on the rest (Hand is its own by then).
    void HandWhole(bool all);

    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize n) override;
    int sync() override;

private:
    std::string pending_;
};

// The buffer of one stream of a QueuedOutput.
class QueuedBuffer final : public HandingBuffer {
public:
    QueuedBuffer(QueuedOutput& queue, int stream) : queue_(queue), stream_(stream) {}
    ~QueuedBuffer() override { HandWhole(true); }

    void WaitUntilWritten() override;

private:
    void Hand(std::string text, bool progress) override { queue_.Hand({stream_, std::move(text), progress}); }
    QueuedOutput& queue_;
    int stream_;
};

// The program's standard output and error through one queue (their order
// among each other kept), written by the C runtime's streams. Made on first
// use and never destroyed: a signal handler may still hand it the held
// notice while the program ends.
class StandardOutput {
public:
    static StandardOutput& Get();
    std::ostream& Out() { return out_; }
    std::ostream& Err() { return err_; }
    // Until everything handed over is written; before the program ends.
    void Flush();

private:
    StandardOutput();
    QueuedOutput queue_;
    QueuedBuffer outBuffer_, errBuffer_;
    std::ostream out_, err_;
};

// The held notice of an interruption (standard error): through the standard
// output's queue once it is made, from a signal handler too; false when
// there is none and the caller says it itself.
bool SayThroughStandardOutput(std::string_view notice);

}  // namespace solvane::platform
