#include "link/LinkConnection.h"

#include "ads/AdsLib.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>

namespace solvane::link {

using namespace std::chrono_literals;
using Guard = std::lock_guard<std::mutex>;
using instrument::kAnswerArea;
using instrument::kCommandArea;
using instrument::kConnectStatusRead;
using instrument::kControllerAdsPort;
using instrument::kFlagIndexGroup;
using instrument::kPollRead;

namespace {

constexpr long kRequiredLibraryVersion = 0x0007001E;
constexpr long kPortTimeoutMs = 2000;
constexpr std::uint32_t kSequenceLimit = 2'000'000'000u;
constexpr int kFailuresTolerated = 10;
// What a controller's program cycle usually takes: a command written is
// carried out, and its answer made, about this much later.
constexpr std::chrono::milliseconds kControllerCycle{10};
// Longest stretch of a request's time-out that the caller's thread waits
// without serving its clock's user.
constexpr std::chrono::milliseconds kServeEvery = ads::ServingWait::kWindowSlice;

}  // namespace

std::mutex& LinkLock()
{
    static std::mutex lock;
    return lock;
}

struct LinkConnection::PollThreadState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

LinkConnection::LinkConnection(platform::Clock& clock) : clock_(clock) {}

LinkConnection::~LinkConnection()
{
    StopPollThread();
}

void LinkConnection::SetOwner(LinkOwner* owner)
{
    Guard lock(LinkLock());
    owner_ = owner;
}

void LinkConnection::Post(LinkOwner* owner, int code, int value)
{
    if (owner != nullptr)
        owner->Notify(code, value);
}

void LinkConnection::Notify(int code, int value)
{
    LinkOwner* owner;
    {
        Guard lock(LinkLock());
        owner = owner_;
    }
    Post(owner, code, value);
}

void LinkConnection::StopPollThread()
{
    {
        Guard lock(LinkLock());
        connected_ = false;
    }
    JoinPollThread();
}

void LinkConnection::JoinPollThread()
{
    if (pollThread_.joinable())
        pollThread_.join();
    pollState_.reset();
}

bool LinkConnection::WaitForPollThread(std::chrono::milliseconds limit)
{
    if (!pollThread_.joinable())
        return true;
    {
        std::unique_lock lock(pollState_->mutex);
        if (!pollState_->finished.wait_for(lock, limit, [this] { return pollState_->done; }))
            return false;
    }
    JoinPollThread();
    return true;
}

// ---------------------------------------------------------------- open and close

bool LinkConnection::Open(const platform::IPv4& controller, ads::AmsAddr& local)
{
    LinkOwner* owner = nullptr;
    {
        Guard lock(LinkLock());
        if (connected_)
            return false;
        owner = owner_;
    }
    // A poll thread of an earlier connection that is still winding down
    // closes the process's ADS port when it ends; it must be gone before a
    // new port is opened, or it would close the new one.
    JoinPollThread();

    if (ads::AdsGetDllVersion() < kRequiredLibraryVersion) {
        Post(owner, kNotifyLink, kLinkLibraryTooOld);
        return false;
    }
    const long port = ads::AdsPortOpen();
    ads::AdsSyncSetTimeoutEx(port, kPortTimeoutMs);

    const ads::AmsAddr address{ads::NetIdOf(controller), kControllerAdsPort};

    // The connect and the first read wait on the caller's thread, a window's
    // perhaps: in slices, with the caller's clock serving it between them,
    // and without the link lock (no poll thread runs yet, and serving with
    // the lock held could stop a handler that takes it).
    DeviceStatus block{};
    long rc;
    {
        ads::ServingWait serving(kServeEvery, [this] { clock_.Serve(); });
        // The host's address as this controller sees it, for AnnounceHost.
        rc = ads::AdsGetLocalAddressFor(&address, &local);
        if (rc == 0)
            rc = ads::AdsSyncReadReq(&address, kFlagIndexGroup, kConnectStatusRead.offset, kConnectStatusRead.size,
                                     &block);
    }
    if (rc != 0) {
        Guard lock(LinkLock());
        ads::AdsPortClose();
        return false;
    }
    if (block.errorCode != 0) {
        {
            Guard lock(LinkLock());
            ads::AdsPortClose();
        }
        Post(owner, kNotifyLink, kLinkControllerError);
        return false;
    }

    Guard lock(LinkLock());
    controllerAddress_ = address;
    adsPort_ = port;
    connected_ = true;
    lastUnanswered_ = false;
    pollState_ = std::make_shared<PollThreadState>();
    pollThread_ = std::thread(&LinkConnection::PollThread, this, pollState_);
    return true;
}

void LinkConnection::Abandon()
{
    Guard lock(LinkLock());
    connected_ = false;
}

void LinkConnection::Shutdown()
{
    {
        Guard lock(LinkLock());
        std::memset(controllerAddress_.netId.b, 0, sizeof controllerAddress_.netId.b);
        connected_ = false;
        adsPort_ = 0;
        sequenceCounter_ = 0;
    }
    // Outside the lock: a poll thread reconnecting holds its connection for
    // the connect, and the window's thread must not wait for that.
    ads::AdsPortClose();
    WaitForPollThread(10'000ms);
}

void LinkConnection::ForgetPort()
{
    long port;
    {
        Guard lock(LinkLock());
        port = adsPort_;
    }
    if (port == 0)
        return;
    ads::AdsPortClose();
    Guard lock(LinkLock());
    adsPort_ = 0;
}

// ---------------------------------------------------------------- poll thread

void LinkConnection::PollThread(std::shared_ptr<PollThreadState> state)
{
    ads::AmsAddr address;
    bool running;
    DeviceCommand sent;
    LinkOwner* owner;
    {
        Guard lock(LinkLock());
        address = controllerAddress_;
        running = connected_;
        sent = commandArea_;
        owner = owner_;
    }
    bool writeNeeded = true;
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
        return commandArea_.code != sent.code || commandArea_.sequenceNumber != sent.sequenceNumber;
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
            if (!connected_)
                return AfterFailure::EndNow;
        }
        clock_.Sleep(100ms);
        {
            Guard lock(LinkLock());
            if (!connected_)
                return AfterFailure::EndNow;
        }
        if (failures <= kFailuresTolerated)
            return AfterFailure::Retry;
        Post(owner, kNotifyLink, kLinkLost);
        return AfterFailure::Lost;
    };

    while (running) {
        bool answerAwaited;
        {
            Guard lock(LinkLock());
            if (commandArea_.code != sent.code || commandArea_.sequenceNumber != sent.sequenceNumber) {
                sent = commandArea_;
                writeNeeded = true;
                retrying = false;
            }
            answerAwaited = commandPending_ &&
                            !(answerArea_.code == sent.code && answerArea_.sequenceNumber == sent.sequenceNumber);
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
            Post(owner, kNotifyState, status.state);
            lastState = status.state;
        }
        if (status.stateDetail != lastDetail) {
            Post(owner, kNotifyStateDetail, status.stateDetail);
            lastDetail = status.stateDetail;
        }
        {
            Guard lock(LinkLock());
            if (running) {
                answerArea_ = answer;
                statusBlock_ = status;
                running = connected_;
            } else {
                connected_ = false;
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
    Post(owner, kNotifyLink, rc == 0 ? kLinkThreadEnded : kLinkThreadEndedPortNotClosed);
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->finished.notify_all();
}

// ---------------------------------------------------------------- exchange

std::int16_t LinkConnection::ExchangeCommand(DeviceCommand& command)
{
    command.result = 0;
    bool connected, pending;
    LinkOwner* owner;
    {
        Guard lock(LinkLock());
        connected = connected_;
        pending = commandPending_;
        owner = owner_;
    }
    if (!connected)
        return 0;

    const auto t0 = clock_.Now();
    while (pending) {
        clock_.Serve();
        if (clock_.Expired(t0, 30s)) {
            Post(owner, kNotifyCommand, kCommandNotAnswered);
            return 0;
        }
        clock_.Sleep(100ms);
        Guard lock(LinkLock());
        pending = commandPending_;
    }

    std::uint32_t previousNumber, newNumber, answerNumber;
    std::uint16_t answerCode;
    bool answerExpected;
    {
        Guard lock(LinkLock());
        answerExpected = !lastUnanswered_;
        previousNumber = commandArea_.sequenceNumber;
        if (++sequenceCounter_ > kSequenceLimit)
            sequenceCounter_ = 1;
        newNumber = sequenceCounter_;
        commandPending_ = true;
        answerCode = answerArea_.code;
        answerNumber = answerArea_.sequenceNumber;
        commandArea_ = command;
        commandArea_.sequenceNumber = newNumber;
    }

    // From here the command is ours until this call ends, whichever way it
    // ends: an answer, a time-out, or a handler run below that throws.
    struct ClearPending {
        bool& pending;
        ~ClearPending()
        {
            Guard lock(LinkLock());
            pending = false;
        }
    } clearPending{commandPending_};

    // Each answer copied is tested before the time-out is looked at: an
    // answer that came while the caller's thread was held up counts, however
    // long it was held.
    const auto t1 = clock_.Now();
    for (;;) {
        if (answerCode == command.code && (answerNumber == newNumber || answerNumber == 0) &&
            answerNumber != previousNumber) {
            Guard lock(LinkLock());
            command = answerArea_;
            lastUnanswered_ = false;
            return -1;
        }
        if (answerExpected ? clock_.Expired(t1, 10s) : clock_.Now() - t1 > 10s) {
            {
                Guard lock(LinkLock());
                lastUnanswered_ = true;
            }
            Post(owner, kNotifyCommand, kCommandNotAnswered);
            return 0;
        }
        clock_.ServeRepaints();
        clock_.Sleep(1ms);
        Guard lock(LinkLock());
        answerCode = answerArea_.code;
        answerNumber = answerArea_.sequenceNumber;
    }
}

// ---------------------------------------------------------------- accessors

LinkConnection::Snapshot LinkConnection::Status()
{
    Guard lock(LinkLock());
    return Snapshot{statusBlock_, connected_, owner_};
}

bool LinkConnection::IsConnected()
{
    Guard lock(LinkLock());
    return connected_;
}

std::uint32_t LinkConnection::SequenceCounter()
{
    Guard lock(LinkLock());
    return sequenceCounter_;
}

void LinkConnection::SetSequenceCounter(std::uint32_t value)
{
    Guard lock(LinkLock());
    sequenceCounter_ = value;
}

long LinkConnection::AdsPort()
{
    Guard lock(LinkLock());
    return adsPort_;
}

}  // namespace solvane::link
