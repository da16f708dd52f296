#pragma once
// The one object through which the wizard works with the instrument: connect,
// disconnect, the instrument's state, parameter writes with a lock on the
// restricted parameters, the service unlock, and the focus conversion.
// Results: -1 success, 0 failure. A configuration (and the XML parser that
// reads it) is made only when a conversion attached to it is first asked:
// see config/EmbeddedFocusConversion.h.

#include "link/DeviceLink.h"

#include <functional>
#include <optional>
#include <string>

namespace solvane::link {

class DeviceDriver : public LinkOwner {
public:
    // Converts a flow ratio (percent) into a focus position (percent of the
    // device length) with a separation-device configuration.
    using FocusConversion = std::function<float(float ratioPercent)>;

    explicit DeviceDriver(platform::Clock& clock = platform::SystemClock());
    ~DeviceDriver() override;
    DeviceDriver(const DeviceDriver&) = delete;
    DeviceDriver& operator=(const DeviceDriver&) = delete;

    std::int16_t Connect(const platform::IPv4& controller);
    // The same with the address as four bytes, first octet first, as the
    // address field gives them.
    std::int16_t Connect(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    std::int16_t Disconnect();
    // How the last Connect ended, and why it failed when it did.
    ConnectOutcome LastConnect() const { return lastConnect_; }
    // The address the link is connected to; none while it is not.
    std::optional<platform::IPv4> ConnectedAddress();
    // The instrument state while connected, -1 while not.
    std::int16_t GetState();
    std::int16_t SetParameter(std::uint32_t number, double value);
    // The same, saying what became of the write.
    WriteResult WriteParameter(std::uint32_t number, double value);
    // Compares with the service access code of the build, case-sensitively.
    std::int16_t Unlock(const std::string& code);
    float FocusPositionPercent(float ratioPercent) override;

    platform::WindowHandle NotifyWindow() const override { return notifyWindow_.Get(); }
    // The window outlives the driver, or is cleared (null) before it goes.
    void SetNotifyWindow(platform::WindowHandle window) { notifyWindow_.Set(window); }
    void Notify(int code, int value) override { notifyWindow_.Post(platform::WM_DEVICE_NOTIFY, code, value); }
    // The owner keeps what the conversion refers to alive while attached.
    void AttachConfiguration(FocusConversion conversion);

    DeviceLink& Link() { return link_; }
    bool IsUnlocked() const { return unlocked_; }

private:
    platform::GuardedWindow notifyWindow_;
    DeviceLink link_;
    FocusConversion configuration_;
    platform::IPv4 connectedTo_{};
    ConnectOutcome lastConnect_;
    bool unlocked_ = false;
};

}  // namespace solvane::link
