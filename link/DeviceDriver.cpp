/*
 * Puts the service lock and a memory of the last connect in front of the link. An attempt to
 * connect and a disconnect both take back the unlock, whose state goes to the link with each
 * parameter write. The link reaches back into this object as its owner, so the constructor
 * registers it and the destructor withdraws it last.
 */
#include "link/DeviceDriver.h"

#include "platform/ConstantTime.h"
#include "solvane/BuildSettings.h"

namespace solvane::link {

DeviceDriver::DeviceDriver(platform::Clock& clock) : link_(clock)
{
    link_.SetOwner(this);
    unlocked_ = false;
}

DeviceDriver::~DeviceDriver()
{
    // Close leaves the link connected when the release command goes unanswered; StopPollThread
    // clears the connected flag in that case too.
    link_.Close();
    // The poll thread posts through this object until it has ended.
    link_.StopPollThread();
    link_.SetOwner(nullptr);
}

std::int16_t DeviceDriver::Connect(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return Connect(platform::IPv4{{b0, b1, b2, b3}});
}

// On an open link this fails before anything changes: the unlock and the remembered address stay
// as they are.
std::int16_t DeviceDriver::Connect(const platform::IPv4& controller)
{
    if (link_.IsConnected()) {
        lastConnect_ = {ConnectFailure::AlreadyConnected, 0};
        return 0;
    }
    unlocked_ = false;
    const std::int16_t rc = link_.Connect(controller);
    lastConnect_ = link_.LastConnect();
    if (rc != -1)
        return 0;
    connectedTo_ = controller;
    return -1;
}

std::optional<platform::IPv4> DeviceDriver::ConnectedAddress()
{
    if (!link_.IsConnected())
        return std::nullopt;
    return connectedTo_;
}

std::int16_t DeviceDriver::Disconnect()
{
    unlocked_ = false;
    return link_.Close();
}

// The two -1 values differ: from GetStatus it means connected, as this method's own result it
// means no link.
std::int16_t DeviceDriver::GetState()
{
    DeviceStatus status;
    if (link_.GetStatus(status) == -1)
        return status.state;
    return -1;
}

std::int16_t DeviceDriver::SetParameter(std::uint32_t number, double value)
{
    return WriteParameter(number, value).Holds() ? -1 : 0;
}

// Parameter 1 is refused here even when unlocked; the link decides about the others with the
// unlock state it is given.
WriteResult DeviceDriver::WriteParameter(std::uint32_t number, double value)
{
    if (number == 1)
        return {WriteOutcome::NotPermitted};
    return link_.WriteParameter(number, value, unlocked_);
}

// A wrong code returns 0 but leaves an earlier unlock in force.
std::int16_t DeviceDriver::Unlock(const std::string& code)
{
    if (!platform::EqualInConstantTime(code, settings::kServiceAccessCode))
        return 0;
    unlocked_ = true;
    return -1;
}

float DeviceDriver::FocusPositionPercent(float ratioPercent)
{
    return configuration_ ? configuration_(ratioPercent) : 0.0f;
}

void DeviceDriver::AttachConfiguration(FocusConversion conversion)
{
    configuration_ = std::move(conversion);
}

}  // namespace solvane::link
