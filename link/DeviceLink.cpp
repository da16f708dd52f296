#include "link/DeviceLink.h"

#include "ads/AdsLib.h"
#include "solvane/BuildSettings.h"

#include <cstring>

namespace solvane::link {

using namespace std::chrono_literals;
using Guard = std::lock_guard<std::mutex>;
using instrument::kAnswerArea;
using instrument::kCommandArea;
using instrument::kConnectStatusRead;
using instrument::kControllerAdsPort;
using instrument::kFlagIndexGroup;

namespace {

constexpr long kRequiredLibraryVersion = 0x0007001E;
constexpr long kPortTimeoutMs = 2000;
constexpr std::uint32_t kSequenceLimit = 2'000'000'000u;
constexpr int kFailuresTolerated = 10;
constexpr float kHostVersion = 4.2f;

}  // namespace

std::mutex& LinkLock()
{
    static std::mutex lock;
    return lock;
}

struct DeviceLink::PollThreadState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

DeviceLink::DeviceLink(platform::Clock& clock) : clock_(clock) {}

DeviceLink::~DeviceLink()
{
    StopPollThread();
}

void DeviceLink::StopPollThread()
{
    {
        Guard lock(LinkLock());
        connected_ = false;
    }
    JoinPollThread();
}

void DeviceLink::SetOwner(LinkOwner* owner)
{
    Guard lock(LinkLock());
    owner_ = owner;
}

void DeviceLink::Post(LinkOwner* owner, int code, int value)
{
    if (owner != nullptr)
        owner->Notify(code, value);
}

void DeviceLink::JoinPollThread()
{
    if (pollThread_.joinable())
        pollThread_.join();
    pollState_.reset();
}

bool DeviceLink::WaitForPollThread(std::chrono::milliseconds limit)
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

// ---------------------------------------------------------------- connect

std::int16_t DeviceLink::Connect(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return Connect(platform::IPv4{{b0, b1, b2, b3}});
}

std::int16_t DeviceLink::Connect(const platform::IPv4& controller)
{
    LinkOwner* owner = nullptr;
    {
        Guard lock(LinkLock());
        if (connected_)
            return 0;
        owner = owner_;
    }
    // A poll thread of an earlier connection that is still winding down
    // closes the process's ADS port when it ends; it must be gone before a
    // new port is opened, or it would close the new one.
    JoinPollThread();

    if (ads::AdsGetDllVersion() < kRequiredLibraryVersion) {
        Post(owner, kNotifyLink, kLinkLibraryTooOld);
        return 0;
    }
    const long port = ads::AdsPortOpen();
    ads::AdsSyncSetTimeoutEx(port, kPortTimeoutMs);

    const ads::AmsAddr address{ads::NetIdOf(controller), kControllerAdsPort};

    // The host's address as this controller sees it, for AnnounceHost.
    ads::AmsAddr local{};
    if (ads::AdsGetLocalAddressFor(&address, &local) != 0) {
        Guard lock(LinkLock());
        ads::AdsPortClose();
        return 0;
    }

    DeviceStatus block{};
    long rc;
    {
        Guard lock(LinkLock());
        rc = ads::AdsSyncReadReq(&address, kFlagIndexGroup, kConnectStatusRead.offset, kConnectStatusRead.size,
                                 &block);
        if (rc != 0)
            ads::AdsPortClose();
    }
    if (rc != 0)
        return 0;
    if (block.errorCode != 0) {
        {
            Guard lock(LinkLock());
            ads::AdsPortClose();
        }
        Post(owner, kNotifyLink, kLinkControllerError);
        return 0;
    }

    {
        Guard lock(LinkLock());
        controllerAddress_ = address;
        adsPort_ = port;
        connected_ = true;
        pollState_ = std::make_shared<PollThreadState>();
        pollThread_ = std::thread(&DeviceLink::PollThread, this, pollState_);
    }

    if (!ReadAllParameters()) {
        Guard lock(LinkLock());
        connected_ = false;
        return 0;
    }

    const DeviceParameters parameters = CopyParameters();
    DeviceCommand announce{};
    announce.code = kAnnounceHost;
    if (parameters.firmwareVersion < 3.4f) {
        std::memcpy(announce.Bytes() + instrument::kAnnounceOldAddressAt, local.netId.b, 4);
    } else {
        std::memcpy(announce.Bytes() + instrument::kAnnounceVersionAt, &kHostVersion, 4);
        std::memcpy(announce.Bytes() + instrument::kAnnounceAddressAt, local.netId.b, 4);
    }
    if (ExchangeCommand(announce) == -1)
        return -1;
    Close();
    return 0;
}

bool DeviceLink::ReadAllParameters()
{
    LinkOwner* owner;
    {
        Guard lock(LinkLock());
        owner = owner_;
    }
    bool allAnswered = true;
    DeviceCommand command{};
    command.code = kReadParameter;
    // Reads one parameter into the record; the connect progress counts down.
    auto read = [&](int progress, std::uint16_t number) {
        Post(owner, kNotifyConnectProgress, progress);
        command.parameter = number;
        if (ExchangeCommand(command) != -1)
            allAnswered = false;
        instrument::ValueBytes value;
        std::memcpy(value.data(), command.value, value.size());
        Guard lock(LinkLock());
        instrument::StoreRead(parameters_, *instrument::FindParameter(number), value);
    };

    // The version first: it says whether parameter 15 exists.
    read(15, 10);
    const FirmwareVersion version = DecodeFirmwareVersion(command.value[0], command.value[1]);
    static constexpr std::uint16_t kInOrder[] = {0, 1, 2, 3, 5, 6, 7, 8, 13, 4, 9, 14};
    int progress = 14;
    for (std::uint16_t number : kInOrder)
        read(progress--, number);
    if (version.unrounded >= 4.0f) {
        read(progress--, 15);
    } else {
        Guard lock(LinkLock());
        parameters_.parameter15 = 0;
    }
    read(progress--, 11);
    Post(owner, kNotifyConnectProgress, progress);
    return allAnswered;
}

DeviceParameters DeviceLink::CopyParameters()
{
    Guard lock(LinkLock());
    return parameters_;
}

// ---------------------------------------------------------------- close

std::int16_t DeviceLink::Close()
{
    bool connected;
    {
        Guard lock(LinkLock());
        connected = connected_;
    }
    if (connected) {
        DeviceCommand release{};
        release.code = kReleaseHost;
        if (ExchangeCommand(release) != -1)
            return 0;
        {
            Guard lock(LinkLock());
            std::memset(controllerAddress_.netId.b, 0, sizeof controllerAddress_.netId.b);
            connected_ = false;
            adsPort_ = 0;
            sequenceCounter_ = 0;
            ads::AdsPortClose();
        }
        WaitForPollThread(10'000ms);
        return -1;
    }
    long port;
    {
        Guard lock(LinkLock());
        port = adsPort_;
    }
    if (port != 0) {
        ads::AdsPortClose();
        Guard lock(LinkLock());
        adsPort_ = 0;
    }
    return -1;
}

// ---------------------------------------------------------------- poll thread

void DeviceLink::PollThread(std::shared_ptr<PollThreadState> state)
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
    int failures = 0;
    std::int16_t lastState = 0, lastDetail = 0;
    std::uint8_t buffer[instrument::kPollRead.size] = {};

    // After a failed ADS call: retry in the next cycle, end now because the
    // link was closed meanwhile (the failure only says the port is gone), or
    // give the link up after the eleventh failure in a row.
    enum class AfterFailure { Retry, EndNow, Lost };
    auto onFailure = [&] {
        ++failures;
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
        {
            Guard lock(LinkLock());
            if (commandArea_.code != sent.code || commandArea_.sequenceNumber != sent.sequenceNumber) {
                sent = commandArea_;
                writeNeeded = true;
            }
        }
        if (writeNeeded) {
            long rc;
            {
                Guard lock(LinkLock());
                rc = ads::AdsSyncWriteReq(&address, kFlagIndexGroup, kCommandArea.offset, kCommandArea.size, &sent);
            }
            if (rc == 0) {
                failures = 0;
                writeNeeded = false;
            } else {
                const AfterFailure next = onFailure();
                if (next == AfterFailure::EndNow)
                    break;
                if (next == AfterFailure::Retry)
                    continue;
                running = false;
                writeNeeded = false;
            }
        }
        long rc;
        {
            Guard lock(LinkLock());
            rc = ads::AdsSyncReadReq(&address, kFlagIndexGroup, instrument::kPollRead.offset, sizeof buffer, buffer);
        }
        if (rc == 0) {
            failures = 0;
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
        clock_.Sleep(1ms);
    }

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

std::int16_t DeviceLink::ExchangeCommand(DeviceCommand& command)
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
        platform::PumpMessages();
        if (clock_.Now() - t0 > 30s) {
            Post(owner, kNotifyCommand, kCommandNotAnswered);
            return 0;
        }
        clock_.Sleep(100ms);
        Guard lock(LinkLock());
        pending = commandPending_;
    }

    std::uint32_t previousNumber, newNumber, answerNumber;
    std::uint16_t answerCode;
    {
        Guard lock(LinkLock());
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

    const auto t1 = clock_.Now();
    for (;;) {
        if (answerCode == command.code && (answerNumber == newNumber || answerNumber == 0) &&
            answerNumber != previousNumber) {
            Guard lock(LinkLock());
            command = answerArea_;
            return -1;
        }
        {
            Guard lock(LinkLock());
            answerCode = answerArea_.code;
            answerNumber = answerArea_.sequenceNumber;
        }
        platform::ProcessPaintMessages();
        if (clock_.Now() - t1 > 10s) {
            Post(owner, kNotifyCommand, kCommandNotAnswered);
            return 0;
        }
        clock_.Sleep(1ms);
    }
}

// ---------------------------------------------------------------- status and parameters

std::int16_t DeviceLink::GetStatus(DeviceStatus& status)
{
    bool connected;
    LinkOwner* owner;
    float version;
    {
        Guard lock(LinkLock());
        std::memcpy(&status, &statusBlock_, sizeof statusBlock_);
        connected = connected_;
        owner = owner_;
    }
    {
        Guard lock(LinkLock());
        version = parameters_.firmwareVersion;
    }
    status.focusPositionPercent = 0;
    status.inletFlow = 0;
    status.outletFlow = 0;
    status.flowRatioPercent = 0;
    // The float nearest 3.7 lies above the double 3.7: a stored 3.7 counts.
    if (static_cast<double>(version) > 3.7) {
        const bool focus = status.focusMode != 0;
        if (focus && status.refFlow != 0 && status.gateFlow != 0) {
            const float ratio = status.partFlow * 100 / status.refFlow;
            status.flowRatioPercent = ratio;
            status.focusPositionPercent = owner != nullptr ? owner->FocusPositionPercent(ratio) : 0.0f;
        }
        status.inletFlow = focus ? status.partFlow : status.inFlowA + status.inFlowB;
        status.outletFlow = focus ? status.refFlow - status.partFlow : status.inFlowA + status.inFlowB - status.refFlow;
    }
    return connected ? -1 : 0;
}

bool DeviceLink::SetParameter(std::uint32_t number, float value, bool restrictedPermitted)
{
    DeviceStatus status;
    if (GetStatus(status) == -1 && status.state == 2)
        return false;
    const instrument::ParameterInfo* parameter = instrument::FindParameter(number);
    if (parameter != nullptr && !restrictedPermitted && parameter->restricted)
        return false;
    if (parameter == nullptr || parameter->readOnly)
        return true;  // nothing is sent
    if (instrument::SameAsRecord(CopyParameters(), *parameter, value))
        return true;

    DeviceCommand command{};
    command.code = kWriteParameter;
    command.parameter = static_cast<std::uint16_t>(number);
    const instrument::ValueBytes bytes = instrument::EncodeWrite(*parameter, value);
    std::memcpy(command.value, bytes.data(), bytes.size());
    command.writeGuard = settings::kWriteGuard;
    if (ExchangeCommand(command) != -1)
        return false;  // the record keeps the value the instrument has confirmed

    Guard lock(LinkLock());
    instrument::StoreConfirmed(parameters_, *parameter, value);
    return true;
}

// ---------------------------------------------------------------- accessors

bool DeviceLink::IsConnected()
{
    Guard lock(LinkLock());
    return connected_;
}

std::uint32_t DeviceLink::SequenceCounter()
{
    Guard lock(LinkLock());
    return sequenceCounter_;
}

void DeviceLink::SetSequenceCounter(std::uint32_t value)
{
    Guard lock(LinkLock());
    sequenceCounter_ = value;
}

long DeviceLink::AdsPort()
{
    Guard lock(LinkLock());
    return adsPort_;
}

}  // namespace solvane::link
