#include "ads/AdsLib.h"

#include "ads/AmsConnection.h"
#include "platform/HostAddress.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace solvane::ads {

namespace {

// version 1, revision 2, build 7: 0x00070201 would be older than the link
// requires, so the build number carries the weight, as in TwinCAT's own
// numbering (build 30 and up).
constexpr long kOurVersion = 1 | (2 << 8) | (40L << 16);

// 0 means no override, so 0 itself can't be reported as a version.
std::atomic<long> g_versionOverride{0};
std::atomic<long> g_timeoutDivisor{1};
// Real time a divided time-out leaves at least, for a controller that did
// not let its last request time out.
constexpr long kLeastDividedTimeoutMs = 500;

// The one state of the process. Its mutex guards every field and is never held across network
// traffic.
struct ProcessState {
    std::mutex mutex;
    long port = 0;  // 0: no port open
    // Not reset by a close, so reopening gives a new number: 32768 first, then 32769.
    long nextPort = kFirstClientPort;
    long timeoutMs = kDefaultTimeoutMs;
    // Keyed by the first four NetId bytes; NetIds that differ only in the last two share a
    // connection.
    std::map<std::uint32_t, std::shared_ptr<AmsConnection>> connections;
    // The connection of the last request: its local address is the host's
    // NetId for a caller that names no controller.
    std::shared_ptr<AmsConnection> lastUsed;
    // While tests divide time-outs: controllers whose last request timed out
    // (kept across ports).
    std::set<std::uint32_t> silent;
};

// Built on the first call, which the language makes safe when several threads arrive at once.
ProcessState& State()
{
    static ProcessState state;
    return state;
}

// One request's snapshot of the shared state. Its shared_ptr keeps the connection alive even if
// AdsPortClose empties the map meanwhile.
struct RequestContext {
    std::shared_ptr<AmsConnection> connection;
    std::uint16_t sourcePort = 0;
    std::uint32_t key = 0;                // the controller
    std::chrono::milliseconds timeout{};  // real time
    double requestTime = 1.0;             // the request's own time per real millisecond
};

// Fills ctx for one request, or fails without touching the map when the target is null or no port
// is open.
long Prepare(const AmsAddr* target, RequestContext& ctx)
{
    if (target == nullptr)
        return kErrClientNoAmsAddr;
    ProcessState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.port == 0)
        return kErrClientPortNotOpen;
    std::uint32_t key = 0;
    // The key only has to be unique per address, so the byte order it gets as a number doesn't
    // matter.
    std::memcpy(&key, target->netId.b, 4);
    auto& slot = s.connections[key];
    // This opens no socket yet; the connection does that within the first request's time-out.
    if (!slot)
        slot = std::make_shared<AmsConnection>(AddressOf(target->netId));
    ctx.connection = slot;
    ctx.key = key;
    if (s.lastUsed != slot)  // spares every request two reference-count updates
        s.lastUsed = slot;
    ctx.sourcePort = static_cast<std::uint16_t>(s.port);
    // A divisor of 0 or less counts as 1, which also keeps the division below defined.
    const long divisor = std::max(1L, g_timeoutDivisor.load());
    // With 5000 ms and a divisor of 100 this gives 50 ms. A controller not marked silent is raised
    // to 500 ms, so requestTime becomes 10; a silent one keeps 50 ms and gets 100.
    long real = s.timeoutMs / divisor;
    // A silent controller's paths stay fast: the least real time is kept
    // for answers that are expected.
    if (divisor > 1 && !s.silent.contains(key))
        real = std::max(real, std::min(s.timeoutMs, kLeastDividedTimeoutMs));
    // Integer division can reach 0, as 5000 / 10000 does; the request still gets 1 ms.
    real = std::max(1L, real);
    ctx.timeout = std::chrono::milliseconds(real);
    ctx.requestTime = static_cast<double>(s.timeoutMs) / static_cast<double>(real);
    return kNoError;
}

// Remembers, while tests divide time-outs, whether the controller let the
// request time out.
long Noted(const RequestContext& ctx, long rc)
{
    if (g_timeoutDivisor.load() <= 1)
        return rc;
    ProcessState& s = State();
    std::lock_guard lock(s.mutex);
    // Any result but a time-out clears the mark, even a refused connect.
    if (rc == kErrClientSyncTimeout)
        s.silent.insert(ctx.key);
    else
        s.silent.erase(ctx.key);
    return rc;
}

}  // namespace

long AdsGetDllVersion()
{
    const long value = g_versionOverride.load();
    return value != 0 ? value : kOurVersion;
}

// Opens aren't counted: a second caller shares the port, and a single close ends it for both.
long AdsPortOpen()
{
    ProcessState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.port == 0) {
        s.port = s.nextPort;
        s.nextPort = s.nextPort >= 65535 ? kFirstClientPort : s.nextPort + 1;
        s.timeoutMs = kDefaultTimeoutMs;
    }
    return s.port;
}

// Must not be called from a ServingWait's between(): Close takes the connection's lock, which the
// waiting request on that thread already holds.
long AdsPortClose()
{
    ProcessState& s = State();
    std::map<std::uint32_t, std::shared_ptr<AmsConnection>> dropped;
    {
        std::lock_guard lock(s.mutex);
        if (s.port == 0)
            return kErrClientPortNotOpen;
        s.port = 0;
        s.timeoutMs = kDefaultTimeoutMs;
        // Swapping empties the map at once, so a port opened right afterwards starts with fresh
        // connections.
        dropped.swap(s.connections);
        s.lastUsed.reset();
    }
    // Closed outside the state lock: a request still running on one of them
    // finishes first (the connection's own lock), then the socket goes.
    for (auto& [key, connection] : dropped)
        connection->Close();
    return kNoError;
}

long AdsSyncSetTimeoutEx(long port, long timeoutMs)
{
    ProcessState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.port == 0 || port != s.port)
        return kErrClientPortNotOpen;
    if (timeoutMs <= 0)
        return kErrClientTimeoutInvalid;
    // Requests already prepared keep the time-out they copied.
    s.timeoutMs = timeoutMs;  // any size: the deadline is held to the clock's range
    return kNoError;
}

long AdsGetLocalAddress(AmsAddr* address)
{
    if (address == nullptr)
        return kErrClientNoAmsAddr;
    std::shared_ptr<AmsConnection> last;
    {
        ProcessState& s = State();
        std::lock_guard lock(s.mutex);
        if (s.port == 0)
            return kErrClientPortNotOpen;
        address->port = static_cast<std::uint16_t>(s.port);
        last = s.lastUsed;
    }
    std::optional<AmsNetId> netId = last ? last->LastLocalNetId() : std::nullopt;
    if (!netId)
        netId = NetIdOf(platform::FirstInterfaceAddress().value_or(platform::IPv4{{127, 0, 0, 1}}));
    address->netId = *netId;
    return kNoError;
}

// Writes address only on success. The result bypasses Noted, so a time-out here doesn't mark the
// controller silent.
long AdsGetLocalAddressFor(const AmsAddr* target, AmsAddr* address)
{
    if (address == nullptr)
        return kErrClientNoAmsAddr;
    RequestContext ctx;
    if (const long rc = Prepare(target, ctx); rc != kNoError)
        return rc;
    AmsNetId netId{};
    if (const long rc = ctx.connection->LocalNetId(ctx.timeout, netId, ctx.requestTime); rc != kNoError)
        return rc;
    *address = AmsAddr{netId, ctx.sourcePort};
    return kNoError;
}

struct PendingRequest::State {
    RequestContext ctx;
    AmsConnection::Ticket ticket;
    long early = kNoError;  // why it could not be made
    std::uint16_t command = 0;
    std::uint32_t length = 0;
};

PendingRequest::PendingRequest() = default;
PendingRequest::PendingRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}
PendingRequest::PendingRequest(PendingRequest&&) noexcept = default;
PendingRequest& PendingRequest::operator=(PendingRequest&& other) noexcept
{
    if (this != &other) {
        PendingRequest dropped(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

PendingRequest::~PendingRequest()
{
    if (state_ && state_->ticket)
        state_->ctx.connection->Forget(state_->ticket);
}

PendingRequest::operator bool() const
{
    return static_cast<bool>(state_);
}

bool PendingRequest::WaitUntil(std::chrono::steady_clock::time_point until)
{
    if (!state_ || !state_->ticket)
        return true;
    return state_->ctx.connection->WaitUntil(state_->ticket, until);
}

bool PendingRequest::Ended()
{
    return WaitUntil(std::chrono::steady_clock::time_point::min());
}

std::optional<std::chrono::steady_clock::time_point> PendingRequest::RepliedAt()
{
    if (!state_ || !state_->ticket)
        return std::nullopt;
    return state_->ctx.connection->RepliedAt(state_->ticket);
}

long PendingRequest::Finish(void* data)
{
    if (!state_)
        return kErrClientInvalidParam;
    const std::unique_ptr<State>& state = state_;
    if (!state->ticket)
        return state->early;
    std::vector<std::uint8_t> reply;
    const long rc = Noted(state->ctx, state->ctx.connection->Finish(state->ticket, reply));
    if (rc != kNoError)
        return rc;
    if (state->command == kCmdRead)
        return DecodeReadReply(reply, state->length, data);
    if (state->command == kCmdReadState) {
        std::uint16_t states[2] = {};
        const long decoded = DecodeReadStateReply(reply, &states[0], &states[1]);
        if (decoded == kNoError && data != nullptr)
            std::memcpy(data, states, sizeof states);
        return decoded;
    }
    return DecodeResultOnlyReply(reply);
}

namespace {

PendingRequest::State* Begun(const AmsAddr* address, std::uint16_t command, std::span<const std::uint8_t> request,
                             std::uint32_t length, std::unique_ptr<PendingRequest::State>& state)
{
    state = std::make_unique<PendingRequest::State>();
    state->command = command;
    state->length = length;
    if (const long rc = Prepare(address, state->ctx); rc != kNoError) {
        state->early = rc;
        return state.get();
    }
    state->ticket = state->ctx.connection->Send(*address, state->ctx.sourcePort, command, request,
                                                state->ctx.timeout, state->ctx.requestTime);
    return state.get();
}

std::vector<std::uint8_t> IndexedRequest(unsigned long indexGroup, unsigned long indexOffset, unsigned long length,
                                         const void* data)
{
    std::vector<std::uint8_t> request;
    request.reserve(12 + (data != nullptr ? length : 0));
    AppendU32(request, static_cast<std::uint32_t>(indexGroup));
    AppendU32(request, static_cast<std::uint32_t>(indexOffset));
    AppendU32(request, static_cast<std::uint32_t>(length));
    if (data != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        request.insert(request.end(), bytes, bytes + length);
    }
    return request;
}

}  // namespace

PendingRequest AdsSyncReadReqBegin(const AmsAddr* address, unsigned long indexGroup, unsigned long indexOffset,
                                   unsigned long length)
{
    std::unique_ptr<PendingRequest::State> state;
    Begun(address, kCmdRead, IndexedRequest(indexGroup, indexOffset, length, nullptr),
          static_cast<std::uint32_t>(length), state);
    return PendingRequest(std::move(state));
}

PendingRequest AdsSyncWriteReqBegin(const AmsAddr* address, unsigned long indexGroup, unsigned long indexOffset,
                                    unsigned long length, const void* data)
{
    std::unique_ptr<PendingRequest::State> state;
    if (length > 0 && data == nullptr) {
        state = std::make_unique<PendingRequest::State>();
        state->early = kErrClientInvalidParam;
    } else {
        Begun(address, kCmdWrite, IndexedRequest(indexGroup, indexOffset, length, data), 0, state);
    }
    return PendingRequest(std::move(state));
}

PendingRequest AdsSyncReadStateReqBegin(const AmsAddr* address)
{
    std::unique_ptr<PendingRequest::State> state;
    Begun(address, kCmdReadState, {}, 0, state);
    return PendingRequest(std::move(state));
}

long AdsSyncReadReq(const AmsAddr* address, unsigned long indexGroup, unsigned long indexOffset,
                    unsigned long length, void* data)
{
    if (length > 0 && data == nullptr)
        return kErrClientInvalidParam;
    return AdsSyncReadReqBegin(address, indexGroup, indexOffset, length).Finish(data);
}

long AdsSyncWriteReq(const AmsAddr* address, unsigned long indexGroup, unsigned long indexOffset,
                     unsigned long length, const void* data)
{
    if (length > 0 && data == nullptr)
        return kErrClientInvalidParam;
    return AdsSyncWriteReqBegin(address, indexGroup, indexOffset, length, data).Finish();
}

namespace {

// One request and its reply's data, waited for on the calling thread.
long Exchanged(const AmsAddr* address, std::uint16_t command, std::span<const std::uint8_t> request,
               std::vector<std::uint8_t>& reply)
{
    RequestContext ctx;
    if (const long rc = Prepare(address, ctx); rc != kNoError)
        return rc;
    return Noted(ctx, ctx.connection->Exchange(*address, ctx.sourcePort, command, request, reply, ctx.timeout,
                                               ctx.requestTime));
}

}  // namespace

long AdsSyncWriteControlReq(const AmsAddr* address, unsigned short adsState,
                            unsigned short deviceState, unsigned long length, const void* data)
{
    if (length > 0 && data == nullptr)
        return kErrClientInvalidParam;
    std::vector<std::uint8_t> request;
    AppendU16(request, adsState);
    AppendU16(request, deviceState);
    AppendU32(request, static_cast<std::uint32_t>(length));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length > 0)
        request.insert(request.end(), bytes, bytes + length);
    std::vector<std::uint8_t> reply;
    if (const long rc = Exchanged(address, kCmdWriteControl, request, reply); rc != kNoError)
        return rc;
    return DecodeResultOnlyReply(reply);
}

long AdsSyncReadStateReq(const AmsAddr* address, unsigned short* adsState, unsigned short* deviceState)
{
    if (adsState == nullptr || deviceState == nullptr)
        return kErrClientInvalidParam;
    std::vector<std::uint8_t> reply;
    if (const long rc = Exchanged(address, kCmdReadState, {}, reply); rc != kNoError)
        return rc;
    std::uint16_t ads = 0, device = 0;
    const long rc = DecodeReadStateReply(reply, &ads, &device);
    if (rc == kNoError) {
        *adsState = ads;
        *deviceState = device;
    }
    return rc;
}

long AdsSyncReadDeviceInfoReq(const AmsAddr* address, char* name, AdsVersion* version)
{
    if (name == nullptr || version == nullptr)
        return kErrClientInvalidParam;
    std::vector<std::uint8_t> reply;
    if (const long rc = Exchanged(address, kCmdReadDeviceInfo, {}, reply); rc != kNoError)
        return rc;
    return DecodeDeviceInfoReply(reply, name, version);
}

// The initialisers save the thread's current settings before the body replaces them. The thread
// then points at this object's between_, so the object must stay in place while it is active.
ServingWait::ServingWait(std::chrono::milliseconds slice, std::function<void()> between)
    : previousSlice_(CurrentThreadWait().slice), between_(std::move(between)),
      previousBetween_(CurrentThreadWait().between)
{
    CurrentThreadWait().slice = slice;
    CurrentThreadWait().between = &between_;
}

// Restores what the constructor saved, so nested waits must end in reverse order and on the thread
// that made them.
ServingWait::~ServingWait()
{
    CurrentThreadWait().slice = previousSlice_;
    CurrentThreadWait().between = previousBetween_;
}

namespace test_hooks {
void SetDllVersion(long value)
{
    g_versionOverride.store(value);
}
void SetTimeoutDivisor(long divisor)
{
    ProcessState& s = State();
    // Prepare reads the divisor under this same lock, so it never pairs a new divisor with old
    // silence marks.
    std::lock_guard lock(s.mutex);
    g_timeoutDivisor.store(divisor);
    s.silent.clear();
}
void SetWaitObserver(std::function<void(std::chrono::milliseconds)> observer)
{
    // The qualifier is needed: the bare name would find this function and recurse.
    ads::SetWaitObserver(std::move(observer));
}
long ConnectionsOpened()
{
    return AmsConnection::OpenedCount();
}
void SetConnectFilter(std::function<bool(const std::array<std::uint8_t, 4>& ip)> filter)
{
    AmsConnection::SetConnectFilter(std::move(filter));
}
}  // namespace test_hooks

}  // namespace solvane::ads
