#include "sim/SimulatedController.h"

#include "sim/AdsServer.h"
#include "sim/ControllerProgram.h"
#include "sim/FirmwareLoader.h"
#include "sim/SocketLoop.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace solvane::sim {

using namespace solvane::ads;

namespace {

// Shared by all controllers in the process and atomic, so instances started from different threads
// draw different numbers.
std::atomic<unsigned> g_addressCounter{0};

// 127.a.b.c: a and b are the process's own, c counts its controllers.
// Processes that run at once have pids less than kProcessSlots apart, so no
// two of them pick the same address: one that took another's address while
// that controller restarted (and listened nowhere) would answer in its
// place, as would one that took the address of a process just ended whose
// program (an update's worker) still tries it for a moment.
std::string CandidateAddress()
{
    constexpr unsigned kProcessSlots = 200 * 256;
    const unsigned n = g_addressCounter.fetch_add(1);
    const unsigned slot = static_cast<unsigned>(getpid()) % kProcessSlots;
    return "127." + std::to_string(10 + slot / 256) + "." + std::to_string(slot % 256) + "." +
           std::to_string(1 + n % 250);
}

}  // namespace

// The parts put together: frames from the socket loop go to the ADS server or
// the firmware loader; an accepted image restarts the controller. Everything
// runs under the one lock, which the public functions take as well. The
// options, faults included, live here once; every part reads them from here.
struct SimulatedController::Impl final : SocketLoop::Handler {
    explicit Impl(ControllerOptions o)
        : options(std::move(o)), program(options), loader(options), server(program, loader, options.faults)
    {
    }

    ControllerOptions options;
    Faults& faults = options.faults;
    mutable std::mutex mutex;
    ControllerProgram program;
    FirmwareLoader loader;
    AdsServer server;
    SocketLoop loop{mutex, *this, options};
    platform::IPv4 ip{};
    std::string address;

    // Restart after an accepted download.
    bool booting = false;
    bool bootTakesImage = true;
    SimClock::time_point bootUntil;
    int restarts = 0;
    // End of the silence after a restart.
    std::optional<SimClock::time_point> silentUntil;

    AmsNetId netId() const { return options.netId.value_or(NetIdOf(ip)); }

    SocketLoop::Response OnFrame(const AmsFrameView& f, std::span<const std::uint8_t> raw,
                                 SocketLoop::Connection& connection, SimClock::time_point now) override
    {
        SocketLoop::Response response;
        if (f.reserved != 0 || (f.header.stateFlags & kFlagResponse) != 0)
            return response;  // router commands and responses: a controller is neither router nor client
        // Whatever NetId the host derived from the address it reached, when
        // the controller is told to serve them all.
        const AmsNetId self = options.anyTargetNetId ? f.header.targetNetId : netId();
        if ((f.header.stateFlags & kFlagAdsCommand) != 0) {
            AdsServer::Outcome outcome = server.Handle(f, connection.peer, self, now);
            response.bytes = std::move(outcome.reply);
            response.delay = outcome.delay;
            response.dropAll = outcome.dropAll;
            if (outcome.restart)
                BeginRestart(now);
            if (outcome.silence.count() > 0) {
                faults.silent = true;
                silentUntil = now + outcome.silence;
                loop.SetConnectsUnanswered(true);
            }
            return response;
        }
        if (f.header.commandId != kDownloadOpen && f.header.commandId != kDownloadRecord)
            return response;
        ++connection.loaderFrames;
        loader.openDownloadConnections.insert(connection.id);
        FirmwareLoader::FrameOutcome outcome = loader.Take(f, raw, connection.peer, self,
                                                           server.adsState == kAdsStateStop, connection.loaderFrames);
        if (outcome.reply)
            response.bytes = std::move(*outcome.reply);
        response.delay = outcome.delay;
        response.closeConnection = outcome.closeConnection;
        return response;
    }

    std::optional<SimClock::time_point> NextDue() override
    {
        std::optional<SimClock::time_point> due = program.NextDue();
        if (booting && !faults.neverComeBack)
            due = due ? std::min(*due, bootUntil) : bootUntil;
        if (silentUntil)
            due = due ? std::min(*due, *silentUntil) : *silentUntil;
        return due;
    }

    void OnClosed(const SocketLoop::Connection& connection) override
    {
        loader.openDownloadConnections.erase(connection.id);
    }

    void OnTimer(SimClock::time_point now) override
    {
        const CommandEffects effects = program.Tick(now, server.adsState == kAdsStateRun);
        if (effects.drop)
            loop.DropAll();
        if (booting && !faults.neverComeBack && now >= bootUntil)
            FinishRestart(now);
        if (silentUntil && now >= *silentUntil) {
            faults.silent = false;
            silentUntil.reset();
            loop.SetConnectsUnanswered(false);
        }
    }

    // Every connection goes and nothing listens until the controller has
    // booted. After an accepted image it boots that image with factory
    // settings; a restart of its own boots what it ran, settings kept, and
    // forgets a download under way.
    void BeginRestart(SimClock::time_point now, bool newImage = true)
    {
        loop.CloseAllAfterFlush();
        loop.StopListening();
        booting = true;
        bootTakesImage = newImage;
        bootUntil = now + options.bootDelay;
        if (!newImage)
            loader.Begin();
    }

    void FinishRestart(SimClock::time_point now)
    {
        booting = false;
        if (bootTakesImage && !faults.keepOldVersion) {
            program.instrument.major = loader.verdict.major;
            program.instrument.minor = loader.verdict.minor;
        }
        program.Restart(bootTakesImage);
        server.adsState = kAdsStateRun;
        ++restarts;
        if (faults.silentAfterRestart.count() > 0) {
            faults.silent = true;
            silentUntil = now + faults.silentAfterRestart;
        }
        if (faults.firstWriteAfterRestartUnanswered)
            faults.unansweredWrites = 1;
        loop.Listen(ip, options.tcpPort, nullptr);
    }
};

SimulatedController::SimulatedController(ControllerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options)))
{
}

// The loop holds a reference to the implementation as its handler, so it is stopped before that
// object is destroyed.
SimulatedController::~SimulatedController()
{
    Stop();
}

// Does nothing and reports success if the loop already runs. A configured address gets a single
// attempt; an empty one means trying up to 2000 generated candidates until one can be listened on.
// The error pointer may be null.
bool SimulatedController::Start(std::string* error)
{
    Impl& s = *impl_;
    std::lock_guard lock(s.mutex);
    if (s.loop.Running())
        return true;
    const bool pick = s.options.address.empty();
    for (int attempt = 0; attempt < (pick ? 2000 : 1); ++attempt) {
        s.address = pick ? CandidateAddress() : s.options.address;
        const std::optional<platform::IPv4> ip = platform::ParseIPv4(s.address);
        if (!ip) {
            if (error)
                *error = "not an IPv4 address: " + s.address;
            return false;
        }
        s.ip = *ip;
        std::string why;
        if (s.loop.Listen(s.ip, s.options.tcpPort, &why))
            break;
        // Errors of earlier candidates are passed over; only the last attempt, or the one
        // configured address, reports its reason.
        if (!pick || attempt + 1 == 2000) {
            if (error)
                *error = why;
            return false;
        }
    }
    if (!s.loop.Start(error)) {
        // Gives the port back, so that a failed start leaves nothing listening and can be
        // repeated.
        s.loop.StopListening();
        return false;
    }
    return true;
}

// Takes no lock on purpose of order: the loop's callbacks run under the same mutex, and waiting
// for them while holding it would block both sides.
void SimulatedController::Stop()
{
    impl_->loop.Stop();
}

std::string SimulatedController::Address() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->address;
}

std::array<std::uint8_t, 4> SimulatedController::AddressBytes() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->ip.octets;
}

AmsNetId SimulatedController::NetId() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->netId();
}

// Unlike an ADS read, a range that runs past the end is shortened and not refused: 10 bytes asked
// for 4 bytes before the end give 4. The bytes are copied, because a view would outlive the lock.
std::vector<std::uint8_t> SimulatedController::Memory(std::uint32_t offset, std::uint32_t length) const
{
    std::lock_guard lock(impl_->mutex);
    if (offset >= kFlagMemorySize)
        return {};
    length = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(kFlagMemorySize) - offset);
    const auto memory = impl_->program.Memory(offset, length);
    return {memory.begin(), memory.end()};
}

double SimulatedController::Parameter(int number) const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->program.Parameter(number);
}

#define SIM_GETTER(type, name, expr)                 \
    type SimulatedController::name() const           \
    {                                                \
        std::lock_guard lock(impl_->mutex);          \
        const Impl& s = *impl_;                      \
        return expr;                                 \
    }
SIM_GETTER(std::uint8_t, FirmwareMajor, s.program.instrument.major)
SIM_GETTER(std::uint8_t, FirmwareMinor, s.program.instrument.minor)
SIM_GETTER(std::uint16_t, AdsState, s.server.adsState)
SIM_GETTER(std::int16_t, State, s.program.instrument.state)
SIM_GETTER(bool, Reachable, s.loop.Running() && s.loop.Listening())
SIM_GETTER(std::vector<CommandRecord>, Commands, s.program.commands)
SIM_GETTER(std::vector<RequestRecord>, Requests, s.server.requests)
SIM_GETTER(std::vector<DownloadFrame>, DownloadFrames, s.loader.frames)
SIM_GETTER(std::vector<std::uint16_t>, WriteControlStates, s.server.writeControlStates)
SIM_GETTER(DownloadVerdict, LastDownload, s.loader.verdict)
SIM_GETTER(std::vector<DownloadVerdict>, Downloads, s.loader.verdicts)
SIM_GETTER(int, Restarts, s.restarts)
SIM_GETTER(int, RejectedWrites, s.program.rejectedWrites)
SIM_GETTER(int, ReadsServed, s.server.readsServed)
SIM_GETTER(int, ConnectionsAccepted, s.loop.accepted)
#undef SIM_GETTER

void SimulatedController::ClearRecords()
{
    std::lock_guard lock(impl_->mutex);
    impl_->program.commands.clear();
    impl_->server.requests.clear();
    impl_->loader.frames.clear();
    impl_->server.writeControlStates.clear();
}

template <class Change>
void SimulatedController::Set(Change change)
{
    std::lock_guard lock(impl_->mutex);
    change(*impl_);
    impl_->loop.Wake();
}

void SimulatedController::SetState(std::int16_t state)
{
    Set([&](Impl& s) {
        s.program.instrument.state = state;
        s.program.UpdateStatus();
    });
}

void SimulatedController::SetStateDetail(std::int16_t detail)
{
    Set([&](Impl& s) {
        s.program.instrument.stateDetail = detail;
        s.program.UpdateStatus();
    });
}

void SimulatedController::SetErrorCode(std::uint32_t code)
{
    Set([&](Impl& s) {
        s.program.instrument.errorCode = code;
        s.program.UpdateStatus();
    });
}

void SimulatedController::SetHardwareNumber(std::int32_t number)
{
    Set([&](Impl& s) { s.program.instrument.hardwareNumber = number; });
}

void SimulatedController::Restart()
{
    Set([](Impl& s) {
        if (!s.booting)
            s.BeginRestart(SimClock::now(), false);
    });
}

void SimulatedController::ChangeFaults(const std::function<void(Faults&)>& change)
{
    Set([&](Impl& s) { change(s.faults); });
}

void SimulatedController::SetIdleClose(std::chrono::milliseconds idle)
{
    Set([&](Impl& s) { s.options.idleClose = idle; });
}

void SimulatedController::SetBootState(std::int16_t state)
{
    Set([&](Impl& s) { s.options.bootState = state; });
}

void SimulatedController::SetBootDelay(std::chrono::milliseconds delay)
{
    Set([&](Impl& s) { s.options.bootDelay = delay; });
}

void SimulatedController::SetCyclePeriod(std::chrono::milliseconds period)
{
    Set([&](Impl& s) { s.options.cyclePeriod = period; });
}

void SimulatedController::SetImageAfterDownloadClosed(bool on)
{
    Set([&](Impl& s) { s.options.imageAfterDownloadClosed = on; });
}

void SimulatedController::SetAnyTargetNetId(bool on)
{
    Set([&](Impl& s) { s.options.anyTargetNetId = on; });
}

void SimulatedController::DropConnections()
{
    std::lock_guard lock(impl_->mutex);
    impl_->loop.DropAll();
}

// All six values change under one lock with a single status update, so a host cannot read a
// mixture of old and new flows.
void SimulatedController::SetFlows(float refFlow, float gateFlow, float partFlow, float inFlowA,
                                   float inFlowB, std::uint8_t focusMode)
{
    std::lock_guard lock(impl_->mutex);
    InstrumentState& s = impl_->program.instrument;
    s.refFlow = refFlow;
    s.gateFlow = gateFlow;
    s.partFlow = partFlow;
    s.inFlowA = inFlowA;
    s.inFlowB = inFlowB;
    s.focusMode = focusMode;
    impl_->program.UpdateStatus();
}

// Sets the value directly, without the write guard or the read-only check that a host's write
// meets. Number 4 loses any fraction, and numbers out of range are ignored. Parameter 10 is
// reported from the version bytes, so change it through SetFirmwareVersion.
void SimulatedController::SetParameter(int number, double value)
{
    std::lock_guard lock(impl_->mutex);
    if (number == 4)
        impl_->program.instrument.hardwareNumber = static_cast<std::int32_t>(value);
    else if (number >= 0 && number < instrument::kParameterCount)
        impl_->program.instrument.parameters[static_cast<std::size_t>(number)] = value;
}

// Takes effect at once and without a restart. The next accepted download replaces it, unless the
// old version is to be kept.
void SimulatedController::SetFirmwareVersion(std::uint8_t major, std::uint8_t minor)
{
    std::lock_guard lock(impl_->mutex);
    impl_->program.instrument.major = major;
    impl_->program.instrument.minor = minor;
}

}  // namespace solvane::sim
