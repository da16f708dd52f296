#pragma once
// Inside the platform library: the rules of Interruptions.h are kept once
// (InterruptionRules.cpp), and each system gives only its mechanism
// (posix/Interruptions.cpp: signal handlers; windows/Interruptions.cpp: the
// console's control handler and the worker's passed-on interruptions).
//
// The rules' state is lock-free atomics, so that a POSIX signal handler may
// run them between any two instructions of the interrupted thread. Windows
// runs its handler on a thread of its own, so there the mechanism's lock
// makes the decision and a span's beginning one after the other: an
// interruption either ends the program before the stop request, or is held.

#include <filesystem>
#include <mutex>
#include <string_view>

namespace solvane::platform::interruption_rules {

// All with the mechanism's lock held (Lock()).

// An interruption arrived. Outside a critical span, with none held before,
// the program ends here with 130 and its scratch file is removed (End);
// otherwise it is held and, unless quiet (nobody is left to tell), said
// once (Say).
void Interrupted(bool quiet);

// Whether an interruption now would end the program.
bool WouldEnd();

// Whether a critical span is open.
bool SpanOpen();

// A request to end that can be refused but not held back (Windows' end of
// the session): refused inside a span, let through outside it; either way
// it counts as an interruption held (nothing new starts: a program that has
// agreed may be ended at any moment). Whether it was refused.
bool RefusedAndHeld();

// The end itself, agreed or not (Windows' session ends): outside a span the
// program ends here with 130 (End); inside one it is held.
void Ending();

}  // namespace solvane::platform::interruption_rules

// What each system gives the rules.
namespace solvane::platform::interruption_mechanism {

// Serialises the rules with a handler on another thread; owns no lock where
// the handler runs on the interrupted thread itself.
std::unique_lock<std::mutex> Lock();

// Says the held notice; from a signal handler on POSIX.
void Say(std::string_view notice);

// Ends the program with kExitInterrupted, first removing scratch (nullptr:
// none); from a signal handler on POSIX.
[[noreturn]] void End(const std::filesystem::path::value_type* scratch);

// The outermost span began or ended (with the lock held).
void OutermostSpanBegan();
void OutermostSpanEnded();

}  // namespace solvane::platform::interruption_mechanism
