#pragma once
// The host's client of one instrument controller: the connection with its
// poll thread and command exchange (LinkConnection), and the parameter record
// with the derived status values (ParameterRecord), put together into the
// connect and close sequences. Results are 16-bit: -1 success, 0 failure.

#include "link/LinkConnection.h"
#include "link/ParameterRecord.h"

namespace solvane::link {

// The results of the link's and the driver's calls, as the instrument's
// software has always had them: -1 success, 0 failure. GetState's -1 says
// something else: no link.
constexpr std::int16_t kSucceeded = -1;
constexpr std::int16_t kFailed = 0;
constexpr std::int16_t kNotConnected = -1;

class DeviceLink {
public:
    // The clock runs the poll thread's pauses and the exchange's time-outs.
    explicit DeviceLink(platform::Clock& clock = platform::SystemClock());
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Set once by the owner, under the link lock.
    void SetOwner(LinkOwner* owner);

    // -1 connected, 0 not; LastConnect() says why not.
    std::int16_t Connect(const platform::IPv4& controller);
    // The same with the address as four bytes, first octet first.
    std::int16_t Connect(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    std::int16_t Close();
    bool ReadAllParameters();
    // How the last Connect ended.
    ConnectOutcome LastConnect();
    DeviceParameters CopyParameters();
    // Parameter 4 with all 32 bits (ParameterRecord::FullHardwareNumber).
    std::int32_t FullHardwareNumber();

    // Sends the command and waits for its answer: -1 with the whole answer in
    // command, or 0 with command as given and its result set to 0.
    std::int16_t ExchangeCommand(DeviceCommand& command);

    // Fills status with the last status read and the four derived values;
    // -1 when connected, 0 when not.
    std::int16_t GetStatus(DeviceStatus& status);

    // Writes one instrument parameter; refused without sending while the
    // instrument is busy (state 2).
    WriteResult WriteParameter(std::uint32_t number, double value, bool restrictedPermitted);
    // The same: true when the instrument confirmed the new value or nothing
    // had to be sent.
    bool SetParameter(std::uint32_t number, double value, bool restrictedPermitted)
    {
        return WriteParameter(number, value, restrictedPermitted).Holds();
    }

    // Ends the poll thread of a link that is no longer connected and waits
    // for it; the owner calls it before it goes away.
    void StopPollThread();

    // For tests and diagnostics: copies taken under the lock.
    bool IsConnected();
    std::uint32_t SequenceCounter();
    void SetSequenceCounter(std::uint32_t value);
    long AdsPort();

private:
    ParameterRecord::Exchange Exchanger();

    // The connection goes first: its poll thread ends before the record.
    ParameterRecord record_;
    LinkConnection connection_;
    // Written and read on the caller's thread, under the link lock.
    ConnectOutcome lastConnect_;
};

}  // namespace solvane::link
