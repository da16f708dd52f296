#pragma once
// Why a connect to a controller failed, as far as the link can tell: the
// person at the other end needs to know a wrong address from a cable, a
// firewall, a controller set up with another NetId or one that is stopped.

#include <cstdint>

namespace solvane::link {

enum class ConnectFailure : std::uint8_t {
    None,                // connected
    AlreadyConnected,    // the link was connected already; nothing was tried
    LibraryTooOld,       // the ADS client library is older than the link needs
    NoHostAddress,       // the host's own address on the connection could not be found
    NoAnswer,            // nothing came back from that address in time
    Refused,             // nothing listens on the ADS port there
    Unreachable,         // the system has no way to that address
    OtherNetId,          // an ADS device answers, but not as that address's .1.1, port 800
    AdsError,            // an ADS device answers the connect's requests with an error (code)
    ControllerError,     // the controller's status reports an error code (code)
    Stopped,             // the controller's ADS state is not run (code: the state)
    CommandsUnanswered,  // it runs, but left the connect's commands unanswered
};

struct ConnectOutcome {
    ConnectFailure failure = ConnectFailure::None;
    // The ADS result, the controller's error code or its ADS state, as the
    // failure says.
    long code = 0;

    bool Connected() const { return failure == ConnectFailure::None; }
};

// What an ADS request's result says about the device that the connect
// asked.
ConnectOutcome ConnectOutcomeOfAdsResult(long result);

}  // namespace solvane::link
