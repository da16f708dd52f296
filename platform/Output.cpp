#include "platform/Output.h"

#include "platform/Wakeup.h"

#include <cstdio>

namespace solvane::platform {

QueuedOutput::QueuedOutput(Writer write) : write_(std::move(write)), wake_(std::make_unique<Wakeup>())
{
    thread_ = std::thread([this] { Run(); });
}

QueuedOutput::~QueuedOutput()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_->Raise();
    thread_.join();
}

void QueuedOutput::Hand(Piece piece)
{
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t number = handed_.load(std::memory_order_relaxed) + 1;
        if (piece.progress && !waiting_.empty() && waiting_.back().piece.progress &&
            waiting_.back().piece.stream == piece.stream)
            waiting_.back() = {std::move(piece), number};
        else
            waiting_.push_back({std::move(piece), number});
        handed_.store(number, std::memory_order_release);
    }
    wake_->Raise();
}

void QueuedOutput::HandFromSignalHandler(int stream, std::string_view text)
{
    signalStream_.store(stream, std::memory_order_relaxed);
    signalSize_.store(text.size(), std::memory_order_relaxed);
    signalText_.store(text.data(), std::memory_order_relaxed);
    signalAfter_.store(handed_.load(std::memory_order_acquire), std::memory_order_relaxed);
    signalPending_.store(true, std::memory_order_release);
    wake_->Raise();
}

bool QueuedOutput::Idle() const
{
    return waiting_.empty() && !writing_ && !signalPending_.load(std::memory_order_acquire);
}

void QueuedOutput::Flush()
{
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return Idle(); });
}

void QueuedOutput::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // A signal handler cannot take the lock to queue its text itself:
        // it goes in here, behind what was handed over before it (while the
        // writer waited on a reader, more may have come since).
        if (signalPending_.exchange(false, std::memory_order_acquire)) {
            const std::uint64_t after = signalAfter_.load(std::memory_order_relaxed);
            auto at = waiting_.begin();
            while (at != waiting_.end() && at->number <= after)
                ++at;
            waiting_.insert(at, Waiting{{signalStream_.load(std::memory_order_relaxed),
                                         std::string(signalText_.load(std::memory_order_relaxed),
                                                     signalSize_.load(std::memory_order_relaxed)),
                                         false},
                                        after});
        }
        if (waiting_.empty()) {
            written_.notify_all();
            if (ending_)
                return;
            lock.unlock();
            wake_->Wait();
            lock.lock();
            continue;
        }
        Piece piece = std::move(waiting_.front().piece);
        waiting_.pop_front();
        writing_ = true;
        // The reader may take its time: nobody else waits for the lock meanwhile.
        lock.unlock();
        write_(piece);
        lock.lock();
        writing_ = false;
        written_.notify_all();
    }
}

// ---------------------------------------------------------------- streams

void WriteProgress(std::ostream& out, std::string_view text)
{
    if (auto* buffer = dynamic_cast<ProgressBuffer*>(out.rdbuf())) {
        buffer->Progress(text);
        return;
    }
    out << text << std::flush;
}

void WaitUntilWritten(std::ostream& out)
{
    out.flush();
    if (auto* buffer = dynamic_cast<ProgressBuffer*>(out.rdbuf()))
        buffer->WaitUntilWritten();
}

void HandingBuffer::HandWhole(bool all)
{
    const std::size_t end = all ? pending_.size() : pending_.rfind('\n') + 1;
    if (end == 0 || end > pending_.size())
        return;
    Hand(pending_.substr(0, end), false);
    pending_.erase(0, end);
}

void HandingBuffer::Progress(std::string_view text)
{
    HandWhole(true);
    Hand(std::string(text), true);
}

HandingBuffer::int_type HandingBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (c == '\n')
        HandWhole(false);
    return c;
}

std::streamsize HandingBuffer::xsputn(const char* data, std::streamsize n)
{
    pending_.append(data, static_cast<std::size_t>(n));
    if (std::string_view(data, static_cast<std::size_t>(n)).find('\n') != std::string_view::npos)
        HandWhole(false);
    return n;
}

int HandingBuffer::sync()
{
    HandWhole(true);
    return 0;
}

void QueuedBuffer::WaitUntilWritten()
{
    HandWhole(true);
    queue_.Flush();
}

// ---------------------------------------------------------------- standard output

namespace {

std::atomic<QueuedOutput*> g_standard{nullptr};
constexpr int kOut = 0;
constexpr int kErr = 1;

void WriteStandard(const QueuedOutput::Piece& piece)
{
    // The C runtime's streams, so the bytes are what they always were (on
    // Windows its text mode ends lines with \r\n). A stream whose reader
    // has gone fails the write, and what follows is dropped the same way.
    std::FILE* stream = piece.stream == kErr ? stderr : stdout;
    std::fwrite(piece.text.data(), 1, piece.text.size(), stream);
    std::fflush(stream);
}

}  // namespace

StandardOutput::StandardOutput()
    : queue_(WriteStandard), outBuffer_(queue_, kOut), errBuffer_(queue_, kErr), out_(&outBuffer_), err_(&errBuffer_)
{
    // What goes to standard error first takes what waits for standard output
    // with it, as std::cerr does with std::cout.
    err_.tie(&out_);
    g_standard = &queue_;
}

StandardOutput& StandardOutput::Get()
{
    static StandardOutput* const output = new StandardOutput;
    return *output;
}

void StandardOutput::Flush()
{
    out_.flush();
    err_.flush();
    queue_.Flush();
}

bool SayThroughStandardOutput(std::string_view notice)
{
    QueuedOutput* const queue = g_standard.load();
    if (queue == nullptr)
        return false;
    queue->HandFromSignalHandler(kErr, notice);
    return true;
}

}  // namespace solvane::platform
