#include "link/LinkConnection.h"

#include "ads/AdsLib.h"

#include <cstring>

namespace solvane::link {

using namespace std::chrono_literals;
using Guard = std::lock_guard<std::mutex>;
using instrument::kConnectStatusRead;
using instrument::kControllerAdsPort;
using instrument::kFlagIndexGroup;

namespace {

constexpr long kRequiredLibraryVersion = 0x0007001E;
constexpr long kPortTimeoutMs = 2000;
// Longest stretch of a request's time-out that the caller's thread waits
// without serving its clock's user.
constexpr std::chrono::milliseconds kServeEvery = ads::ServingWait::kWindowSlice;

}  // namespace

std::mutex& LinkLock()
{
    // A function-local static is constructed at first use, thread-safely, whichever caller comes
    // first.
    static std::mutex lock;
    return lock;
}

LinkConnection::LinkConnection(platform::Clock& clock) : clock_(clock), poll_(fields_, clock), exchange_(fields_, clock) {}

LinkConnection::~LinkConnection()
{
    StopPollThread();
}

void LinkConnection::SetOwner(LinkOwner* owner)
{
    Guard lock(LinkLock());
    fields_.owner = owner;
}

void LinkConnection::Notify(int code, int value)
{
    LinkOwner* owner;
    {
        Guard lock(LinkLock());
        owner = fields_.owner;
    }
    PostTo(owner, code, value);
}

void LinkConnection::StopPollThread()
{
    {
        Guard lock(LinkLock());
        fields_.connected = false;
    }
    poll_.Join();
}

// ---------------------------------------------------------------- open and close

ConnectOutcome LinkConnection::Open(const platform::IPv4& controller, ads::AmsAddr& local)
{
    LinkOwner* owner = nullptr;
    {
        Guard lock(LinkLock());
        if (fields_.connected)
            return {ConnectFailure::AlreadyConnected, 0};
        owner = fields_.owner;
    }
    // A poll thread of an earlier connection that is still winding down
    // closes the process's ADS port when it ends; it must be gone before a
    // new port is opened, or it would close the new one.
    poll_.Join();

    if (ads::AdsGetDllVersion() < kRequiredLibraryVersion) {
        PostTo(owner, kNotifyLink, kLinkLibraryTooOld);
        return {ConnectFailure::LibraryTooOld, ads::AdsGetDllVersion()};
    }
    const long port = ads::AdsPortOpen();
    ads::AdsSyncSetTimeoutEx(port, kPortTimeoutMs);

    const ads::AmsAddr address{ads::NetIdOf(controller), kControllerAdsPort};

    // The connect and the first reads wait on the caller's thread, a
    // window's perhaps: in slices, with the caller's clock serving it between
    // them, and without the link lock (no poll thread runs yet, and serving
    // with the lock held could stop a handler that takes it).
    DeviceStatus block{};
    long rc;
    unsigned short adsState = ads::kAdsStateRun, deviceState = 0;
    long stateRc = ads::kNoError;
    {
        ads::ServingWait serving(kServeEvery, [this] { clock_.Serve(); });
        // The host's address as this controller sees it, for AnnounceHost.
        rc = ads::AdsGetLocalAddressFor(&address, &local);
        if (rc == 0)
            rc = ads::AdsSyncReadReq(&address, kFlagIndexGroup, kConnectStatusRead.offset, kConnectStatusRead.size,
                                     &block);
        // A stopped controller reads its memory but carries out no command:
        // every read of the parameters would wait out its whole time-out.
        if (rc == 0 && block.errorCode == 0)
            stateRc = ads::AdsSyncReadStateReq(&address, &adsState, &deviceState);
    }
    ConnectOutcome outcome = ConnectOutcomeOfAdsResult(rc);
    if (outcome.Connected() && block.errorCode != 0)
        outcome = {ConnectFailure::ControllerError, static_cast<long>(block.errorCode)};
    // A device that does not serve the state read is taken as running, as
    // before the read was made; one that does not answer it is not reached.
    if (outcome.Connected() && stateRc != ads::kNoError && stateRc != ads::kErrServiceNotSupported)
        outcome = ConnectOutcomeOfAdsResult(stateRc);
    if (outcome.Connected() && stateRc == ads::kNoError && adsState != ads::kAdsStateRun)
        outcome = {ConnectFailure::Stopped, adsState};
    if (!outcome.Connected()) {
        {
            Guard lock(LinkLock());
            ads::AdsPortClose();
        }
        if (outcome.failure == ConnectFailure::ControllerError)
            PostTo(owner, kNotifyLink, kLinkControllerError);
        return outcome;
    }

    Guard lock(LinkLock());
    fields_.controllerAddress = address;
    fields_.adsPort = port;
    fields_.connected = true;
    fields_.lastUnanswered = false;
    // What the areas held belongs to the last connection, perhaps to a
    // controller since restarted: an answer left there must not pass for
    // this connection's, nor its last command go out again.
    fields_.commandArea = DeviceCommand{};
    fields_.answerArea = DeviceCommand{};
    poll_.Start();
    return outcome;
}

void LinkConnection::Abandon()
{
    Guard lock(LinkLock());
    fields_.connected = false;
}

void LinkConnection::Shutdown()
{
    {
        Guard lock(LinkLock());
        std::memset(fields_.controllerAddress.netId.b, 0, sizeof fields_.controllerAddress.netId.b);
        fields_.connected = false;
        fields_.adsPort = 0;
        fields_.sequenceCounter = 0;
    }
    // Outside the lock: a poll thread reconnecting holds its connection for
    // the connect, and the window's thread must not wait for that.
    ads::AdsPortClose();
    poll_.WaitFor(10'000ms);
}

void LinkConnection::ForgetPort()
{
    long port;
    {
        Guard lock(LinkLock());
        port = fields_.adsPort;
    }
    if (port == 0)
        return;
    ads::AdsPortClose();
    Guard lock(LinkLock());
    fields_.adsPort = 0;
}

// ---------------------------------------------------------------- exchange

std::int16_t LinkConnection::ExchangeCommand(DeviceCommand& command)
{
    return exchange_.Exchange(command);
}

// ---------------------------------------------------------------- accessors

LinkConnection::Snapshot LinkConnection::Status()
{
    Guard lock(LinkLock());
    return Snapshot{fields_.statusBlock, fields_.connected, fields_.owner};
}

bool LinkConnection::IsConnected()
{
    Guard lock(LinkLock());
    return fields_.connected;
}

std::uint32_t LinkConnection::SequenceCounter()
{
    Guard lock(LinkLock());
    return fields_.sequenceCounter;
}

void LinkConnection::SetSequenceCounter(std::uint32_t value)
{
    Guard lock(LinkLock());
    fields_.sequenceCounter = value;
}

long LinkConnection::AdsPort()
{
    Guard lock(LinkLock());
    return fields_.adsPort;
}

}  // namespace solvane::link
