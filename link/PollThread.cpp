#include "link/PollThread.h"

#include "ads/AdsLib.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace solvane::link {

using namespace std::chrono_literals;
using Guard = std::lock_guard<std::mutex>;
using instrument::kAnswerArea;
using instrument::kCommandArea;
using instrument::kFlagIndexGroup;
using instrument::kPollRead;

namespace {

constexpr int kFailuresTolerated = 10;
// What a controller's program cycle usually takes: a command written is
// carried out, and its answer made, about this much later.
constexpr std::chrono::milliseconds kControllerCycle{10};

}  // namespace

struct PollThread::Finished {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

PollThread::PollThread(LinkFields& fields, platform::Clock& clock) : fields_(fields), clock_(clock) {}

PollThread::~PollThread()
{
    Join();
}

void PollThread::Start()
{
    finished_ = std::make_shared<Finished>();
    thread_ = std::thread(&PollThread::Run, this, finished_);
}

void PollThread::Join()
{
    if (thread_.joinable())
        thread_.join();
    finished_.reset();
}

bool PollThread::WaitFor(std::chrono::milliseconds limit)
{
    if (!thread_.joinable())
        return true;
    {
        std::unique_lock lock(finished_->mutex);
        if (!finished_->finished.wait_for(lock, limit, [this] { return finished_->done; }))
            return false;
    }
    Join();
    return true;
}

void PollThread::Run(std::shared_ptr<Finished> state)
{
    ads::AmsAddr address;
    bool running;
    LinkOwner* owner;
    {
        Guard lock(LinkLock());
        address = fields_.controllerAddress;
        running = fields_.connected;
        owner = fields_.owner;
    }
    // What the controller got of this connection: nothing yet. The area
    // started fresh (LinkConnection::Open), so the first write is the
    // connection's first command, even one put before this thread ran,
    // never what an earlier connection left.
    DeviceCommand sent{};
    bool writeNeeded = false;
    // The write of the command now in sent has failed before: its retries
    // go out alone, as the first write did not.
    bool retrying = false;
    int failures = 0;
    std::int16_t lastState = 0, lastDetail = 0;
    std::uint8_t buffer[kPollRead.size] = {};
    // Reads on the wire, oldest first. Usually one; while an exchange waits
    // for its answer, more follow it, spaced over a round trip, so that the
    // answer comes back about one round trip after the controller has it.
    struct Read {
        ads::PendingRequest request;
        std::chrono::steady_clock::time_point sent;
    };
    std::deque<Read> reads;
    std::chrono::steady_clock::duration roundTrip{};  // smoothed, of the reads
    int readsSinceWrite = 0;                          // since the last write of a command
    auto sendRead = [&] {
        reads.push_back(
            {ads::AdsSyncReadReqBegin(&address, kFlagIndexGroup, kPollRead.offset, sizeof buffer),
             std::chrono::steady_clock::now()});
        ++readsSinceWrite;
    };
    auto commandWaiting = [&] {
        Guard lock(LinkLock());
        return fields_.commandArea.code != sent.code || fields_.commandArea.sequenceNumber != sent.sequenceNumber;
    };
    // When the next read may follow the last one sent: a third of a round
    // trip later, so that no more than the bound are on the wire; the first
    // after the read behind a write sooner, once a controller cycle has
    // surely passed, as the answer is usually made in the cycle after the
    // command came. Never
    // sooner than the poll cycle's pause.
    auto nextReadDue = [&] {
        auto spacing = std::chrono::steady_clock::duration(roundTrip / (ads::kMaxRequestsInFlight - 1));
        if (readsSinceWrite == 1)
            spacing = std::min<std::chrono::steady_clock::duration>(spacing, kControllerCycle * 3 / 2);
        return reads.back().sent + std::max<std::chrono::steady_clock::duration>(spacing, 1ms);
    };
    // Reads whose replies are still to come; those in behind the oldest
    // one still waiting no longer count against the bound.
    auto readsOnTheWire = [&] {
        return std::count_if(reads.begin(), reads.end(), [](Read& r) { return !r.request.Ended(); });
    };
    auto readsAheadWhile = [&](ads::PendingRequest& awaited) {
        while (readsOnTheWire() < ads::kMaxRequestsInFlight - 1 && !awaited.WaitUntil(nextReadDue()))
            sendRead();
    };

    // After a failed ADS call: retry in the next cycle, end now because the
    // link was closed meanwhile (the failure only says the port is gone), or
    // give the link up after the eleventh failure in a row. Reads sent
    // ahead are given up: the cycle starts again.
    enum class AfterFailure { Retry, EndNow, Lost };
    auto onFailure = [&] {
        reads.clear();
        ++failures;
        {
            Guard lock(LinkLock());
            if (!fields_.connected)
                return AfterFailure::EndNow;
        }
        clock_.Sleep(100ms);
        {
            Guard lock(LinkLock());
            if (!fields_.connected)
                return AfterFailure::EndNow;
        }
        if (failures <= kFailuresTolerated)
            return AfterFailure::Retry;
        PostTo(owner, kNotifyLink, kLinkLost);
        return AfterFailure::Lost;
    };

    while (running) {
        bool answerAwaited;
        {
            Guard lock(LinkLock());
            if (fields_.commandArea.code != sent.code || fields_.commandArea.sequenceNumber != sent.sequenceNumber) {
                sent = fields_.commandArea;
                writeNeeded = true;
                retrying = false;
            }
            answerAwaited = fields_.commandPending &&
                            !(fields_.answerArea.code == sent.code && fields_.answerArea.sequenceNumber == sent.sequenceNumber);
        }
        if (writeNeeded) {
            ads::PendingRequest write =
                ads::AdsSyncWriteReqBegin(&address, kFlagIndexGroup, kCommandArea.offset, kCommandArea.size, &sent);
            readsSinceWrite = 0;
            // The read that can carry the answer goes right behind the write
            // instead of a round trip later, after the write's reply; while
            // that reply is on its way, more reads follow.
            if (!retrying) {
                sendRead();
                if (answerAwaited)
                    readsAheadWhile(write);
            }
            const long rc = write.Finish();
            if (rc == 0) {
                failures = 0;
                writeNeeded = false;
                retrying = false;
            } else {
                retrying = true;
                const AfterFailure next = onFailure();
                if (next == AfterFailure::EndNow)
                    break;
                if (next == AfterFailure::Retry)
                    continue;
                running = false;
                writeNeeded = false;
            }
        }
        if (reads.empty())
            sendRead();
        if (answerAwaited) {
            readsAheadWhile(reads.front().request);
        } else {
            // A command put meanwhile goes out at once, behind the read on
            // the wire, instead of after that read's reply.
            bool commandCame = false;
            while (!commandCame && !reads.front().request.WaitUntil(std::chrono::steady_clock::now() + 1ms))
                commandCame = commandWaiting();
            if (commandCame)
                continue;
        }
        Read& read = reads.front();
        const long rc = read.request.Finish(buffer);
        if (rc == 0) {
            failures = 0;
            if (const auto replied = read.request.RepliedAt()) {
                const auto took = *replied - read.sent;
                roundTrip = roundTrip == roundTrip.zero() ? took : (roundTrip * 7 + took) / 8;
            }
            reads.pop_front();
        } else {
            const AfterFailure next = onFailure();
            if (next == AfterFailure::EndNow)
                break;
            if (next == AfterFailure::Retry)
                continue;
            running = false;
        }
        DeviceCommand answer;
        StatusBlock status;
        std::memcpy(&answer, buffer, sizeof answer);
        std::memcpy(&status, buffer + kAnswerArea.size, sizeof status);
        if (status.state != lastState) {
            PostTo(owner, kNotifyState, status.state);
            lastState = status.state;
        }
        if (status.stateDetail != lastDetail) {
            PostTo(owner, kNotifyStateDetail, status.stateDetail);
            lastDetail = status.stateDetail;
        }
        {
            Guard lock(LinkLock());
            if (running) {
                fields_.answerArea = answer;
                fields_.statusBlock = status;
                running = fields_.connected;
            } else {
                fields_.connected = false;
            }
        }
        // A read still on the wire is the next cycle's: no pause before it.
        if (reads.empty())
            clock_.Sleep(1ms);
    }
    reads.clear();

    long rc;
    {
        Guard lock(LinkLock());
        rc = ads::AdsPortClose();
    }
    PostTo(owner, kNotifyLink, rc == 0 ? kLinkThreadEnded : kLinkThreadEndedPortNotClosed);
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->finished.notify_all();
}

}  // namespace solvane::link
