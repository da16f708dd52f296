#pragma once
// The connection half of the link: the ADS port, the controller's address,
// the poll thread that mirrors the command area to the controller and reads
// its answer and status back, and the command exchange on top of it.
//
// Every field is guarded by the one process-wide link lock, which is held
// only for copies and stores (and by the poll thread around its ADS calls),
// never while waiting for an answer.

#include "ads/AdsDef.h"
#include "link/DeviceBlocks.h"
#include "link/LinkOwner.h"
#include "platform/Clock.h"
#include "platform/HostAddress.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace solvane::link {

// The process-wide link lock.
std::mutex& LinkLock();

class LinkConnection {
public:
    explicit LinkConnection(platform::Clock& clock);
    ~LinkConnection();
    LinkConnection(const LinkConnection&) = delete;
    LinkConnection& operator=(const LinkConnection&) = delete;

    void SetOwner(LinkOwner* owner);
    // Posts WM_DEVICE_NOTIFY to the owner's window, if any.
    void Notify(int code, int value);

    // Checks the client library, opens the port, reads the controller's
    // status and starts the poll thread. False when not connected (the port
    // closed again, posts as they apply); true with the host's address as
    // the controller sees it in local.
    bool Open(const platform::IPv4& controller, ads::AmsAddr& local);
    // A connect that fails after Open: the poll thread ends by itself at its
    // next cycle and closes the port.
    void Abandon();
    // After the controller confirmed the release: forgets the controller,
    // closes the port and waits (bounded) for the poll thread.
    void Shutdown();
    // Closes a port the poll thread left recorded when it stopped by itself.
    void ForgetPort();

    // Sends the command and waits for its answer: -1 with the whole answer in
    // command, or 0 with command as given and its result set to 0.
    std::int16_t ExchangeCommand(DeviceCommand& command);

    // The last status read, whether connected, and the owner, taken together.
    struct Snapshot {
        StatusBlock status;
        bool connected;
        LinkOwner* owner;
    };
    Snapshot Status();

    // Ends the poll thread of a connection that is no longer wanted and waits
    // for it; the owner calls it before it goes away.
    void StopPollThread();

    bool IsConnected();
    std::uint32_t SequenceCounter();
    void SetSequenceCounter(std::uint32_t value);
    long AdsPort();

private:
    struct PollThreadState;

    void PollThread(std::shared_ptr<PollThreadState> done);
    void JoinPollThread();
    bool WaitForPollThread(std::chrono::milliseconds limit);
    static void Post(LinkOwner* owner, int code, int value);

    platform::Clock& clock_;

    // Fields, all under LinkLock().
    std::thread pollThread_;
    std::shared_ptr<PollThreadState> pollState_;
    long adsPort_ = 0;
    ads::AmsAddr controllerAddress_{};
    std::uint32_t sequenceCounter_ = 0;
    bool commandPending_ = false;
    // The last command went unanswered: the next one's wait is not held to
    // the clock's least real time for an answer, so a silent controller's
    // paths stay as fast as the clock runs.
    bool lastUnanswered_ = false;
    DeviceCommand commandArea_{};
    DeviceCommand answerArea_{};
    StatusBlock statusBlock_{};
    bool connected_ = false;
    LinkOwner* owner_ = nullptr;
};

}  // namespace solvane::link
