#pragma once
// Why a connect failed, in one short sentence of the program's own, said
// beneath "Couldn't connect to Solvane System" in the window and in the
// command line's message, its JSON and --info alike.

#include "link/ConnectFailure.h"
#include "platform/HostAddress.h"

#include <string>

namespace solvane::update {

// Empty when the outcome is a connect, or says nothing worth telling.
std::string ConnectReason(const link::ConnectOutcome& outcome, const platform::IPv4& address);

// The failure's name in a JSON result ("refused", "no-answer", ...); empty
// for a connect.
std::string ConnectFailureName(link::ConnectFailure failure);

// The sentence for a stopped controller, also where no connect was tried.
inline constexpr char kTextControllerStopped[] = "The controller is stopped.";

}  // namespace solvane::update
