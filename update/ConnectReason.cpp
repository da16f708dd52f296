/*
 * Turns the outcome of a connect into the sentence the engineer reads and into the short name a
 * JSON result carries. Both functions are plain lookups on the same failure value and keep no
 * state. A kind added to ConnectFailure needs a case in each switch, or both give empty text,
 * which reads like a connect that worked.
 */
#include "update/ConnectReason.h"

#include "ads/AdsDef.h"

namespace solvane::update {

using link::ConnectFailure;

std::string ConnectReason(const link::ConnectOutcome& outcome, const platform::IPv4& address)
{
    const std::string code = std::to_string(outcome.code);
    switch (outcome.failure) {
    case ConnectFailure::None:
    case ConnectFailure::AlreadyConnected: return {};
    case ConnectFailure::LibraryTooOld: return "The ADS client library is too old.";
    case ConnectFailure::NoHostAddress: return "This PC's own address on the way to it could not be found.";
    case ConnectFailure::NoAnswer: return "No answer came from that address.";
    case ConnectFailure::Refused:
        return "Nothing listens on port " + std::to_string(ads::kAmsTcpPort) + " at that address.";
    case ConnectFailure::Unreachable: return "This PC has no way to that address.";
    // The NetId looked for is the IPv4 address with .1.1 after it; the last dot only ends the
    // sentence.
    case ConnectFailure::OtherNetId:
        return "An ADS device answers there, but it is not set up as " + platform::FormatIPv4(address) + ".1.1.";
    case ConnectFailure::AdsError: return "An ADS device answers there with error " + code + ".";
    case ConnectFailure::ControllerError: return "The controller reports error code " + code + ".";
    case ConnectFailure::Stopped: return kTextControllerStopped;
    case ConnectFailure::CommandsUnanswered: return "The controller did not answer its commands.";
    }
    return {};
}

std::string ConnectFailureName(ConnectFailure failure)
{
    switch (failure) {
    case ConnectFailure::None: return {};
    // Unlike its sentence, the name of this one is not empty, so a result can tell it from a fresh
    // connect.
    case ConnectFailure::AlreadyConnected: return "already-connected";
    case ConnectFailure::LibraryTooOld: return "library-too-old";
    case ConnectFailure::NoHostAddress: return "no-host-address";
    case ConnectFailure::NoAnswer: return "no-answer";
    case ConnectFailure::Refused: return "refused";
    case ConnectFailure::Unreachable: return "unreachable";
    case ConnectFailure::OtherNetId: return "other-netid";
    case ConnectFailure::AdsError: return "ads-error";
    case ConnectFailure::ControllerError: return "controller-error";
    case ConnectFailure::Stopped: return "stopped";
    case ConnectFailure::CommandsUnanswered: return "commands-unanswered";
    }
    return {};
}

}  // namespace solvane::update
