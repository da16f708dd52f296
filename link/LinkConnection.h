#pragma once
// The connection half of the link: the ADS port's life (opened by the
// connect, abandoned after a failed one, shut down after the release,
// forgotten after the poll thread ended by itself), with the poll thread
// (PollThread.h) and the command exchange (CommandExchange.h) working on its
// fields (LinkFields.h).

#include "ads/AdsDef.h"
#include "link/CommandExchange.h"
#include "link/ConnectFailure.h"
#include "link/DeviceBlocks.h"
#include "link/LinkFields.h"
#include "link/LinkOwner.h"
#include "link/PollThread.h"
#include "platform/Clock.h"
#include "platform/HostAddress.h"

#include <chrono>
#include <cstdint>

namespace solvane::link {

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
    // status and ADS state and starts the poll thread. Connected, with the
    // host's address as the controller sees it in local; or why not (the
    // port closed again, posts as they apply).
    ConnectOutcome Open(const platform::IPv4& controller, ads::AmsAddr& local);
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
    platform::Clock& clock_;
    // Declared before the parts that work on them.
    LinkFields fields_;
    PollThread poll_;
    CommandExchange exchange_;
};

}  // namespace solvane::link
