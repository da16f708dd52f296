#pragma once
// The host's client of one instrument controller: the ADS port, the
// controller's address, the poll thread that mirrors the command area to the
// controller and reads its answer and status back, and the command exchange
// on top of it. Results are 16-bit: -1 success, 0 failure.
//
// Every field is guarded by the one process-wide link lock, which is held
// only for copies and stores (and by the poll thread around its ADS calls),
// never while waiting for an answer.

#include "ads/AdsDef.h"
#include "link/DeviceBlocks.h"
#include "link/LinkOwner.h"
#include "platform/Clock.h"
#include "platform/HostAddress.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace solvane::link {

// The process-wide link lock.
std::mutex& LinkLock();

class DeviceLink {
public:
    // The clock runs the poll thread's pauses and the exchange's time-outs.
    explicit DeviceLink(platform::Clock& clock = platform::SystemClock());
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Set once by the owner, under the link lock.
    void SetOwner(LinkOwner* owner);

    std::int16_t Connect(const platform::IPv4& controller);
    // The same with the address as four bytes, first octet first.
    std::int16_t Connect(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    std::int16_t Close();
    bool ReadAllParameters();
    DeviceParameters CopyParameters();

    // Sends the command and waits for its answer: -1 with the whole answer in
    // command, or 0 with command as given and its result set to 0.
    std::int16_t ExchangeCommand(DeviceCommand& command);

    // Fills status with the last status read and the four derived values;
    // -1 when connected, 0 when not.
    std::int16_t GetStatus(DeviceStatus& status);

    // Writes one instrument parameter: true when the instrument confirmed the
    // new value or nothing had to be sent.
    bool SetParameter(std::uint32_t number, float value, bool restrictedPermitted);

    // Ends the poll thread of a link that is no longer connected and waits
    // for it; the owner calls it before it goes away.
    void StopPollThread();

    // For tests and diagnostics: copies taken under the lock.
    bool IsConnected();
    std::uint32_t SequenceCounter();
    void SetSequenceCounter(std::uint32_t value);
    long AdsPort();

private:
    struct PollThreadState;

    void PollThread(std::shared_ptr<PollThreadState> done);
    void Post(LinkOwner* owner, int code, int value);
    void JoinPollThread();
    bool WaitForPollThread(std::chrono::milliseconds limit);

    platform::Clock& clock_;

    // Fields, all under LinkLock().
    std::thread pollThread_;
    std::shared_ptr<PollThreadState> pollState_;
    long adsPort_ = 0;
    ads::AmsAddr controllerAddress_{};
    std::uint32_t sequenceCounter_ = 0;
    bool commandPending_ = false;
    DeviceCommand commandArea_{};
    DeviceCommand answerArea_{};
    StatusBlock statusBlock_{};
    bool connected_ = false;
    LinkOwner* owner_ = nullptr;
    DeviceParameters parameters_{};
};

}  // namespace solvane::link
