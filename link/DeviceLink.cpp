/*
 * Orders the steps of connecting and closing over two parts: the connection, which carries
 * commands, and the parameter record, which knows what they mean. A connect opens the connection,
 * reads all parameters and then announces the host in the form the firmware expects; a close
 * releases the host before the connection is shut down. The record has no connection of its own
 * and sends through a function handed to it with each call.
 */
#include "link/DeviceLink.h"

#include <cstring>

namespace solvane::link {

namespace {
constexpr float kHostVersion = 4.2f;
}  // namespace

DeviceLink::DeviceLink(platform::Clock& clock) : connection_(clock) {}

void DeviceLink::SetOwner(LinkOwner* owner)
{
    connection_.SetOwner(owner);
}

// The function returned holds this object's address, so it must not be kept longer than the link.
ParameterRecord::Exchange DeviceLink::Exchanger()
{
    return [this](DeviceCommand& command) { return connection_.ExchangeCommand(command); };
}

std::int16_t DeviceLink::Connect(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return Connect(platform::IPv4{{b0, b1, b2, b3}});
}

std::int16_t DeviceLink::Connect(const platform::IPv4& controller)
{
    // The exits of Connect go through here, so that LastConnect and the returned value agree.
    const auto ended = [this](ConnectOutcome outcome) {
        std::lock_guard lock(LinkLock());
        lastConnect_ = outcome;
        return outcome.Connected() ? kSucceeded : kFailed;
    };
    ads::AmsAddr local{};
    if (const ConnectOutcome opened = connection_.Open(controller, local); !opened.Connected())
        return ended(opened);
    if (!ReadAllParameters()) {
        // Only marks the link as not connected. A release command is not tried, as the controller
        // has just left commands unanswered.
        connection_.Abandon();
        return ended({ConnectFailure::CommandsUnanswered, 0});
    }

    // The announcement needs the parameters read first, because the firmware version picks its
    // layout: 3.3 gets only the first four NetId bytes at the old offset, 3.5 gets the host
    // version as well and the address at another offset.
    const DeviceParameters parameters = CopyParameters();
    DeviceCommand announce{};
    announce.code = kAnnounceHost;
    if (parameters.firmwareVersion < 3.4f) {
        std::memcpy(announce.Bytes() + instrument::kAnnounceOldAddressAt, local.netId.b, 4);
    } else {
        std::memcpy(announce.Bytes() + instrument::kAnnounceVersionAt, &kHostVersion, 4);
        std::memcpy(announce.Bytes() + instrument::kAnnounceAddressAt, local.netId.b, 4);
    }
    if (connection_.ExchangeCommand(announce) == -1)
        return ended({});
    Close();
    return ended({ConnectFailure::CommandsUnanswered, 0});
}

ConnectOutcome DeviceLink::LastConnect()
{
    std::lock_guard lock(LinkLock());
    return lastConnect_;
}

bool DeviceLink::ReadAllParameters()
{
    return record_.ReadAll(Exchanger(),
                           [this](int readsToCome) { connection_.Notify(kNotifyConnectProgress, readsToCome); });
}

DeviceParameters DeviceLink::CopyParameters()
{
    return record_.Copy();
}

std::int32_t DeviceLink::FullHardwareNumber()
{
    return record_.FullHardwareNumber();
}

// Closing a link that is not connected succeeds and drops a port still on record. On an open link
// the release must come before the shutdown, since it travels over that connection; unanswered, it
// gives 0 and the link stays connected.
std::int16_t DeviceLink::Close()
{
    if (!connection_.IsConnected()) {
        connection_.ForgetPort();
        return -1;
    }
    DeviceCommand release{};
    release.code = kReleaseHost;
    if (connection_.ExchangeCommand(release) != -1)
        return 0;
    connection_.Shutdown();
    return -1;
}

std::int16_t DeviceLink::ExchangeCommand(DeviceCommand& command)
{
    return connection_.ExchangeCommand(command);
}

// Status block, connected flag and owner come from one snapshot, so they belong to the same
// moment. The record is filled even when the result is 0.
std::int16_t DeviceLink::GetStatus(DeviceStatus& status)
{
    const LinkConnection::Snapshot now = connection_.Status();
    status = record_.Derive(now.status, now.owner);
    return now.connected ? -1 : 0;
}

WriteResult DeviceLink::WriteParameter(std::uint32_t number, double value, bool restrictedPermitted)
{
    // The busy check counts only while connected, as a state from a lost link says nothing about
    // now. It uses the last status polled and sends no request of its own.
    DeviceStatus status;
    if (GetStatus(status) == -1 && status.state == 2)
        return {WriteOutcome::NotPermitted};
    return record_.Write(number, value, restrictedPermitted, Exchanger());
}

void DeviceLink::StopPollThread()
{
    connection_.StopPollThread();
}

bool DeviceLink::IsConnected()
{
    return connection_.IsConnected();
}

std::uint32_t DeviceLink::SequenceCounter()
{
    return connection_.SequenceCounter();
}

void DeviceLink::SetSequenceCounter(std::uint32_t value)
{
    connection_.SetSequenceCounter(value);
}

long DeviceLink::AdsPort()
{
    return connection_.AdsPort();
}

}  // namespace solvane::link
