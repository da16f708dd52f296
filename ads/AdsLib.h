#pragma once
// Our ADS client: the eight synchronous operations the link and the download
// call, with the TwinCAT client library's arguments and results. It speaks
// AMS/TCP straight to the controller (TCP port 48898 of the IPv4 address
// formed by the first four NetId bytes); there is no router.
//
// Results are 0 on success, otherwise an AMS error, an ADS result code or one
// of the client codes of AdsDef.h (0x745 on a time-out, 0x748 without an open
// port). Every function is safe to call from several threads at once.

#include "ads/AdsDef.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace solvane::ads {

// Our version as version | revision << 8 | build << 16.
long AdsGetDllVersion();

// Opens the process's ADS port and returns its number (from 32768 up), or
// returns the number of the port already open.
long AdsPortOpen();

// Closes the process's port; 0x748 when none is open. Closing also resets the
// time-out to 5000 ms and drops the TCP connections.
long AdsPortClose();

// Time-out of every later request on the port, in milliseconds.
long AdsSyncSetTimeoutEx(long port, long timeoutMs);

// The host's own AMS NetId and the open port. The NetId is the local
// address of the connection to a controller + .1.1: that of the last
// request's connection; before any, a guess from the machine's interfaces.
long AdsGetLocalAddress(AmsAddr* address);

// The host's own AMS NetId as the controller at target sees it: the local
// address of the connection to it (made now if there is none yet) + .1.1,
// and the open port. Fails as a request to target would.
long AdsGetLocalAddressFor(const AmsAddr* target, AmsAddr* address);

long AdsSyncReadReq(const AmsAddr* address, unsigned long indexGroup, unsigned long indexOffset,
                    unsigned long length, void* data);
long AdsSyncWriteReq(const AmsAddr* address, unsigned long indexGroup, unsigned long indexOffset,
                     unsigned long length, const void* data);
long AdsSyncWriteControlReq(const AmsAddr* address, unsigned short adsState,
                            unsigned short deviceState, unsigned long length, const void* data);
// The device's ADS state (run, stop, ...) and device state. Changes nothing.
long AdsSyncReadStateReq(const AmsAddr* address, unsigned short* adsState, unsigned short* deviceState);
// The device's name (kDeviceNameSize characters at most, and a NUL: name
// holds kDeviceNameSize + 1) and version. Changes nothing.
long AdsSyncReadDeviceInfoReq(const AmsAddr* address, char* name, AdsVersion* version);

// A request sent without waiting for its reply, so that the next request to
// the same controller follows it on the connection at once; replies are
// matched by invoke id. At most kMaxRequestsInFlight (AdsDef.h) are out to one
// controller: a further one waits for the oldest reply first. Finish takes
// the reply, with the result the synchronous call would have returned;
// dropped unfinished, its reply is thrown away when it comes.
class PendingRequest {
public:
    PendingRequest();
    ~PendingRequest();
    PendingRequest(PendingRequest&&) noexcept;
    PendingRequest& operator=(PendingRequest&&) noexcept;

    // Whether a request was made (one that failed at once still counts).
    explicit operator bool() const;
    // Waits no longer than until; true once Finish will not wait.
    bool WaitUntil(std::chrono::steady_clock::time_point until);
    // Whether Finish would return at once (its reply is in, or it has ended
    // otherwise), without waiting or reading.
    bool Ended();
    // When its reply came in (none before, or when it ended otherwise).
    std::optional<std::chrono::steady_clock::time_point> RepliedAt();
    // Once: a read's data goes to data (the length asked); a write has none.
    long Finish(void* data = nullptr);

    struct State;

private:
    friend PendingRequest AdsSyncReadReqBegin(const AmsAddr*, unsigned long, unsigned long, unsigned long);
    friend PendingRequest AdsSyncWriteReqBegin(const AmsAddr*, unsigned long, unsigned long, unsigned long,
                                               const void*);
    friend PendingRequest AdsSyncReadStateReqBegin(const AmsAddr*);
    explicit PendingRequest(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

PendingRequest AdsSyncReadReqBegin(const AmsAddr* address, unsigned long indexGroup, unsigned long indexOffset,
                                   unsigned long length);
PendingRequest AdsSyncWriteReqBegin(const AmsAddr* address, unsigned long indexGroup, unsigned long indexOffset,
                                    unsigned long length, const void* data);
// Finish takes two unsigned shorts: the ADS state, then the device state.
PendingRequest AdsSyncReadStateReqBegin(const AmsAddr* address);

// Waiting on a window's thread. While one lives on a thread, each request
// made there waits for its connect and its reply in slices of at most `slice`
// of the request's own time (the port's time-out, in the same units), and
// between() is called after each slice that ran out: the caller serves its
// window there instead of leaving it unserved for a whole time-out.
// between() runs while the request holds its connection, so it must make no
// ADS request itself, and the caller holds no lock that between()'s work
// could need. Nests.
class ServingWait {
public:
    // The slice a window's thread uses: a window that answers within about
    // 100 ms seems to answer at once; one that stalls for 200 ms or more is
    // felt to hang.
    static constexpr std::chrono::milliseconds kWindowSlice{100};

    ServingWait(std::chrono::milliseconds slice, std::function<void()> between);
    ~ServingWait();
    ServingWait(const ServingWait&) = delete;
    ServingWait& operator=(const ServingWait&) = delete;

private:
    std::chrono::milliseconds previousSlice_;
    std::function<void()> between_;
    std::function<void()>* previousBetween_;
};

// Test seams.
namespace test_hooks {
// Replaces the value AdsGetDllVersion reports; 0 restores ours.
void SetDllVersion(long value);
// Divides the time-out of every request, so tests run the paths of a silent
// controller quickly; 1 restores real time. A divided time-out still leaves
// half a second of real time (or the whole time-out, when shorter), so an
// answer that comes is not taken for a silence on a loaded machine; only
// after a controller let a request time out do its requests get the plain
// divided time-out, until it answers again.
void SetTimeoutDivisor(long divisor);
// Called on the waiting thread after each wait for a request's connect or
// reply, with how long it waited in the request's own time (before the
// divisor): what a window waiting on that thread went without being served.
// Empty: none.
void SetWaitObserver(std::function<void(std::chrono::milliseconds waited)> observer);
// Number of TCP connections opened since the process started.
long ConnectionsOpened();
// Asked before every TCP connection; false refuses it as if nobody listened,
// so tests can follow connects to addresses no test may reach. Empty: none.
void SetConnectFilter(std::function<bool(const std::array<std::uint8_t, 4>& ip)> filter);
}  // namespace test_hooks

}  // namespace solvane::ads
