#include "sim/SimulatedController.h"

#include "ads/AmsFrame.h"
#include "instrument/Parameters.h"
#include "resources/FirmwareFormat.h"
#include "solvane/BuildSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace solvane::sim {

using Clock = std::chrono::steady_clock;
using namespace solvane::ads;
using instrument::DeviceCommand;
using instrument::kAnswerArea;
using instrument::kCommandArea;
using instrument::kStatusArea;
using instrument::WireEncoding;

namespace {

constexpr std::uint16_t kStateFlagsDownloadReply = 0x0001;

std::atomic<unsigned> g_addressCounter{0};

std::string CandidateAddress()
{
    const unsigned n = g_addressCounter.fetch_add(1);
    const unsigned pid = static_cast<unsigned>(getpid());
    return "127." + std::to_string(10 + pid % 200) + "." + std::to_string((n / 250) % 250) + "." +
           std::to_string(1 + n % 250);
}

}  // namespace

struct SimulatedController::Impl {
    struct Client {
        int id = 0;
        int fd = -1;
        platform::IPv4 peer{};
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
        Clock::time_point lastActivity;
        int downloadFrames = 0;
        bool closeAfterFlush = false;
    };
    struct DelayedReply {
        Clock::time_point due;
        int clientId;
        std::vector<std::uint8_t> bytes;
    };
    struct DelayedAnswer {
        Clock::time_point due;
        std::array<std::uint8_t, 32> answer;
    };

    explicit Impl(ControllerOptions o) : options(std::move(o)) {}

    ControllerOptions options;
    mutable std::mutex mutex;
    std::thread thread;
    int wakeRead = -1, wakeWrite = -1;
    int listenFd = -1;
    bool running = false;
    std::array<std::uint8_t, 4> ip{};
    std::string address;

    // Controller state.
    std::array<std::uint8_t, kFlagMemorySize> memory{};
    std::array<double, 16> parameters{};
    std::uint8_t major = 0, minor = 0;
    std::int32_t hardwareNumber = 0;
    std::uint16_t adsState = kAdsStateRun;
    std::int16_t state = 0, stateDetail = 0;
    std::uint32_t errorCode = 0;
    float refFlow = 0, gateFlow = 0, partFlow = 0, inFlowA = 0, inFlowB = 0;
    std::uint8_t focusMode = 0;
    std::uint16_t lastCode = 0;
    std::uint32_t lastSequence = 0;

    // Download session.
    std::vector<std::uint8_t> sessionImage;
    bool sessionBroken = false;
    int sessionRecords = 0;
    bool booting = false;
    Clock::time_point bootUntil;

    // Faults.
    bool silent = false;
    bool commandsUnanswered = false;
    std::uint16_t unansweredCode = 0;
    std::chrono::milliseconds answerDelay{0};
    std::chrono::milliseconds replyDelay{0};
    int failReads = 0;
    bool dropRequested = false;
    std::uint32_t downloadErrorCode = 0;
    bool downloadSilent = false;
    int closeAfterFrame = 0;
    bool neverComeBack = false;
    bool keepOldVersion = false;
    bool silentAfterStop = false;
    std::chrono::milliseconds downloadReplyDelay{0};
    std::uint16_t failReadsAfterCode = 0;
    int failReadsAfterCount = 0;
    std::uint16_t dropAfterCode = 0;

    // Records.
    std::vector<CommandRecord> commands;
    std::vector<RequestRecord> requests;
    std::vector<DownloadFrame> downloadFrames;
    std::vector<std::uint16_t> writeControlStates;
    DownloadVerdict verdict;
    int restarts = 0;
    int rejectedWrites = 0;
    int readsServed = 0;
    int accepted = 0;

    std::map<int, Client> clients;
    int nextClientId = 1;
    std::deque<DelayedReply> delayedReplies;
    std::deque<DelayedAnswer> delayedAnswers;

    AmsNetId netId() const { return AmsNetId{{ip[0], ip[1], ip[2], ip[3], 1, 1}}; }

    void Wake()
    {
        if (wakeWrite >= 0) {
            const char c = 1;
            [[maybe_unused]] ssize_t n = ::write(wakeWrite, &c, 1);
        }
    }

    // ---- memory and controller program ----

    void WriteStatus()
    {
        instrument::StatusBlock s{};
        s.state = state;
        s.stateDetail = stateDetail;
        s.errorCode = errorCode;
        s.refFlow = refFlow;
        s.gateFlow = gateFlow;
        s.partFlow = partFlow;
        s.inFlowA = inFlowA;
        s.inFlowB = inFlowB;
        s.focusMode = focusMode;
        std::memcpy(memory.data() + kStatusArea.offset, &s, sizeof s);
    }

    void LoadFromOptions()
    {
        parameters = options.parameters;
        major = options.firmwareMajor;
        minor = options.firmwareMinor;
        hardwareNumber = options.hardwareNumber;
        state = options.state;
        stateDetail = options.stateDetail;
        errorCode = options.errorCode;
        refFlow = options.refFlow;
        gateFlow = options.gateFlow;
        partFlow = options.partFlow;
        inFlowA = options.inFlowA;
        inFlowB = options.inFlowB;
        focusMode = options.focusMode;
        WriteStatus();
    }

    instrument::ValueBytes EncodeParameter(const instrument::ParameterInfo& p) const
    {
        instrument::ValueBytes v{};
        const double held = parameters[p.number];
        switch (p.encoding) {
        case WireEncoding::None:
            break;
        case WireEncoding::Version:
            v[0] = major;
            v[1] = minor;
            break;
        case WireEncoding::Int32:
            PutU32(v.data(), static_cast<std::uint32_t>(hardwareNumber));
            break;
        case WireEncoding::UInt32:
            PutU32(v.data(), static_cast<std::uint32_t>(static_cast<std::int64_t>(held)));
            break;
        case WireEncoding::Bool:
            v[0] = held != 0 ? 1 : 0;
            break;
        case WireEncoding::Float:
        case WireEncoding::FloatTruncated: {
            const float f = static_cast<float>(held);
            std::memcpy(v.data(), &f, 4);
            break;
        }
        }
        return v;
    }

    void DecodeParameter(const instrument::ParameterInfo& p, const DeviceCommand& command)
    {
        if (p.readOnly)
            return;
        switch (p.encoding) {
        case WireEncoding::Int32:
            hardwareNumber = command.ValueInt32();
            break;
        case WireEncoding::UInt32:
            parameters[p.number] = static_cast<double>(command.ValueU32());
            break;
        default:
            parameters[p.number] = command.ValueFloat();
            break;
        }
    }

    void RunControllerProgram(Clock::time_point now)
    {
        DeviceCommand cmd;
        std::memcpy(&cmd, memory.data() + kCommandArea.offset, sizeof cmd);
        if (cmd.code == lastCode && cmd.sequenceNumber == lastSequence)
            return;
        lastCode = cmd.code;
        lastSequence = cmd.sequenceNumber;
        if (cmd.code == instrument::kCommandNone || adsState != kAdsStateRun)
            return;  // nothing to do, or the program is stopped

        CommandRecord record;
        std::memcpy(record.bytes.data(), &cmd, sizeof cmd);
        record.code = cmd.code;
        record.sequenceNumber = cmd.sequenceNumber;
        record.parameter = cmd.parameter;

        DeviceCommand answer = cmd;
        answer.result = 0;
        bool answer_it = !commandsUnanswered && cmd.code != unansweredCode;
        const instrument::ParameterInfo* parameter = instrument::FindParameter(cmd.parameter);
        switch (cmd.code) {
        case instrument::kReadParameter:
            if (parameter != nullptr) {
                const auto v = EncodeParameter(*parameter);
                std::memcpy(answer.value, v.data(), v.size());
            } else {
                answer.result = 1;
            }
            break;
        case instrument::kWriteParameter:
            // Only with the firmware's write-enable constant.
            if (cmd.writeGuard != settings::kWriteGuard) {
                ++rejectedWrites;
                answer_it = false;
            } else if (answer_it && parameter != nullptr) {
                DecodeParameter(*parameter, cmd);
            }
            break;
        case instrument::kAnnounceHost:
        case instrument::kReleaseHost:
            break;
        default:
            answer.result = 1;  // unknown command
            break;
        }
        record.answered = answer_it;
        commands.push_back(record);
        if (failReadsAfterCode != 0 && cmd.code == failReadsAfterCode) {
            failReads = failReadsAfterCount;
            failReadsAfterCode = 0;
        }
        if (dropAfterCode != 0 && cmd.code == dropAfterCode) {
            dropRequested = true;
            dropAfterCode = 0;
        }
        if (!answer_it)
            return;
        std::array<std::uint8_t, sizeof(DeviceCommand)> bytes;
        std::memcpy(bytes.data(), &answer, sizeof answer);
        if (answerDelay.count() > 0)
            delayedAnswers.push_back({now + answerDelay, bytes});
        else
            std::memcpy(memory.data() + kAnswerArea.offset, bytes.data(), bytes.size());
    }

    // ---- replies ----

    void Queue(Client& c, std::vector<std::uint8_t> bytes, Clock::time_point now,
               std::chrono::milliseconds delay)
    {
        if (delay.count() > 0) {
            delayedReplies.push_back({now + delay, c.id, std::move(bytes)});
            return;
        }
        c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    }

    void Reply(Client& c, const AmsHeader& request, std::uint32_t amsError,
               const std::vector<std::uint8_t>& data, Clock::time_point now)
    {
        const AmsHeader h = ReplyHeaderFor(request, kFlagsResponse, amsError);
        std::vector<std::uint8_t> frame;
        AppendFrame(frame, h, data);
        Queue(c, std::move(frame), now, replyDelay);
    }

    static std::vector<std::uint8_t> Result(std::uint32_t code)
    {
        std::vector<std::uint8_t> d;
        AppendU32(d, code);
        return d;
    }

    static std::vector<std::uint8_t> ReadResult(std::uint32_t code)
    {
        std::vector<std::uint8_t> d;
        AppendU32(d, code);
        AppendU32(d, 0);
        return d;
    }

    std::uint32_t CheckRange(std::uint32_t group, std::uint32_t offset, std::uint32_t length) const
    {
        if (group != kFlagGroup)
            return kErrInvalidGroup;
        if (offset >= kFlagMemorySize)
            return kErrInvalidOffset;
        if (length > kFlagMemorySize - offset)
            return kErrInvalidSize;
        return kNoError;
    }

    void HandleAds(Client& c, const AmsFrameView& f, Clock::time_point now)
    {
        const AmsHeader& h = f.header;
        RequestRecord rr;
        rr.command = h.commandId;
        rr.source = AmsAddr{h.sourceNetId, h.sourcePort};
        rr.target = AmsAddr{h.targetNetId, h.targetPort};
        rr.invokeId = h.invokeId;
        rr.peer = c.peer;
        if (f.data.size() >= 12 && (h.commandId == kCmdRead || h.commandId == kCmdWrite)) {
            rr.indexGroup = GetU32(f.data.data());
            rr.indexOffset = GetU32(f.data.data() + 4);
            rr.length = GetU32(f.data.data() + 8);
        }
        if (f.data.size() >= 2 && h.commandId == kCmdWriteControl)
            rr.adsState = GetU16(f.data.data());
        requests.push_back(rr);

        if (!(h.targetNetId == netId())) {
            Reply(c, h, kErrTargetMachineNotFound, {}, now);
            return;
        }
        if (h.targetPort != instrument::kControllerAdsPort) {
            Reply(c, h, kErrTargetPortNotFound, {}, now);
            return;
        }
        const auto d = f.data;
        switch (h.commandId) {
        case kCmdRead: {
            if (d.size() != 12) {
                Reply(c, h, 0, ReadResult(kErrInvalidSize), now);
                return;
            }
            const std::uint32_t group = GetU32(d.data()), offset = GetU32(d.data() + 4),
                                length = GetU32(d.data() + 8);
            std::uint32_t rc = CheckRange(group, offset, length);
            if (rc == kNoError && failReads > 0) {
                --failReads;
                rc = kErrNotReady;
            }
            if (rc != kNoError) {
                Reply(c, h, 0, ReadResult(rc), now);
                return;
            }
            std::vector<std::uint8_t> out;
            out.reserve(8 + length);
            AppendU32(out, 0);
            AppendU32(out, length);
            out.insert(out.end(), memory.begin() + offset, memory.begin() + offset + length);
            Reply(c, h, 0, out, now);
            ++readsServed;
            return;
        }
        case kCmdWrite: {
            if (d.size() < 12 || GetU32(d.data() + 8) != d.size() - 12) {
                Reply(c, h, 0, Result(kErrInvalidSize), now);
                return;
            }
            const std::uint32_t group = GetU32(d.data()), offset = GetU32(d.data() + 4),
                                length = GetU32(d.data() + 8);
            const std::uint32_t rc = CheckRange(group, offset, length);
            if (rc != kNoError) {
                Reply(c, h, 0, Result(rc), now);
                return;
            }
            std::memcpy(memory.data() + offset, d.data() + 12, length);
            Reply(c, h, 0, Result(0), now);
            if (offset < kCommandArea.End() && offset + length > kCommandArea.offset)
                RunControllerProgram(now);
            return;
        }
        case kCmdReadState: {
            if (!d.empty()) {
                Reply(c, h, 0, Result(kErrInvalidSize), now);
                return;
            }
            std::vector<std::uint8_t> out = Result(0);
            AppendU16(out, adsState);
            AppendU16(out, 0);
            Reply(c, h, 0, out, now);
            return;
        }
        case kCmdWriteControl: {
            if (d.size() < 8 || GetU32(d.data() + 4) != d.size() - 8) {
                Reply(c, h, 0, Result(kErrInvalidSize), now);
                return;
            }
            const std::uint16_t requested = GetU16(d.data());
            if (requested != kAdsStateRun && requested != kAdsStateStop) {
                Reply(c, h, 0, Result(kErrInvalidData), now);
                return;
            }
            writeControlStates.push_back(requested);
            Reply(c, h, 0, Result(0), now);
            if (requested == kAdsStateStop && silentAfterStop)
                silent = true;  // the reply above still goes out
            if (requested == kAdsStateStop) {
                if (adsState != kAdsStateStop) {
                    sessionImage.clear();
                    sessionRecords = 0;
                    sessionBroken = false;
                }
                adsState = kAdsStateStop;
            } else {
                const bool wasStopped = adsState == kAdsStateStop;
                adsState = kAdsStateRun;
                if (wasStopped && sessionRecords > 0)
                    FinishDownload(now);
            }
            return;
        }
        case kCmdReadDeviceInfo: {
            std::vector<std::uint8_t> out = Result(0);
            out.push_back(2);  // version
            out.push_back(11);  // revision
            AppendU16(out, 1340);
            char name[16] = "Solvane BC";
            out.insert(out.end(), name, name + 16);
            Reply(c, h, 0, out, now);
            return;
        }
        default:
            Reply(c, h, 0, Result(kErrServiceNotSupported), now);
            return;
        }
    }

    void HandleDownloadFrame(Client& c, const AmsFrameView& f, std::span<const std::uint8_t> raw,
                             Clock::time_point now)
    {
        downloadFrames.push_back(DownloadFrame{std::vector<std::uint8_t>(raw.begin(), raw.end()), c.peer});
        ++c.downloadFrames;
        const AmsHeader& h = f.header;
        if (!(h.targetNetId == netId()) || h.targetPort != instrument::kControllerAdsPort)
            return;  // not for this controller: no answer
        if (adsState == kAdsStateStop && h.commandId == kDownloadRecord) {
            if (f.data.size() == res::kRecordSize) {
                sessionImage.insert(sessionImage.end(), f.data.begin(), f.data.end());
                ++sessionRecords;
            } else {
                sessionBroken = true;
            }
        }
        if (!downloadSilent) {
            const AmsHeader r = ReplyHeaderFor(h, kStateFlagsDownloadReply, downloadErrorCode);
            std::vector<std::uint8_t> frame;
            AppendFrame(frame, r, {});
            Queue(c, std::move(frame), now, downloadReplyDelay);
        }
        if (closeAfterFrame > 0 && c.downloadFrames >= closeAfterFrame)
            c.closeAfterFlush = true;
    }

    void FinishDownload(Clock::time_point now)
    {
        verdict = DownloadVerdict{};
        verdict.complete = true;
        std::string reason = sessionBroken ? "a record frame did not carry 2060 bytes"
                                           : res::CheckImage(sessionImage);
        std::optional<res::FirmwareVersion> version;
        if (reason.empty()) {
            version = res::ReadFirmwareVersion(
                std::span<const std::uint8_t>(sessionImage).subspan(res::kRecordHeaderSize));
            if (!version)
                reason = "the firmware carries no version header";
        }
        sessionImage.clear();
        sessionRecords = 0;
        if (!reason.empty()) {
            verdict.reason = reason;
            return;  // the old firmware keeps running
        }
        verdict.accepted = true;
        verdict.major = version->major;
        verdict.minor = version->minor;
        // Restart: every connection goes, nothing listens until booted.
        for (auto& [id, c] : clients)
            c.closeAfterFlush = true;
        if (listenFd >= 0) {
            ::close(listenFd);
            listenFd = -1;
        }
        booting = true;
        bootUntil = now + options.bootDelay;
    }

    void FinishBoot()
    {
        booting = false;
        if (!keepOldVersion) {
            major = verdict.major;
            minor = verdict.minor;
        }
        for (std::size_t i = 0; i < 16; ++i)
            if (i != 4)
                parameters[i] = options.factoryParameters[i];
        memory.fill(0);
        lastCode = 0;
        lastSequence = 0;
        delayedAnswers.clear();
        state = options.bootState;
        adsState = kAdsStateRun;
        WriteStatus();
        ++restarts;
        std::string error;
        Listen(&error);
    }

    // ---- sockets ----

    bool Listen(std::string* error)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (error)
                *error = std::strerror(errno);
            return false;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(options.tcpPort);
        std::memcpy(&addr.sin_addr.s_addr, ip.data(), 4);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
            if (error)
                *error = address + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        listenFd = fd;
        return true;
    }

    void CloseClient(int id)
    {
        auto it = clients.find(id);
        if (it == clients.end())
            return;
        ::close(it->second.fd);
        clients.erase(it);
    }

    void Flush(Client& c)
    {
        while (!c.out.empty()) {
            const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c.out.erase(c.out.begin(), c.out.begin() + n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            c.out.clear();
            c.closeAfterFlush = true;
            return;
        }
    }

    // Takes apart what a client sent. False when the connection must go.
    bool Consume(Client& c, Clock::time_point now)
    {
        std::size_t used = 0;
        for (;;) {
            AmsFrameView f;
            std::size_t size = 0;
            const auto rest = std::span<const std::uint8_t>(c.in).subspan(used);
            const FrameStatus status = ParseFrame(rest, kMaxFrameLength, &f, &size);
            if (status == FrameStatus::NeedMore)
                break;
            if (status == FrameStatus::Malformed)
                return false;
            if (f.reserved != 0) {
                // Router commands; a controller is no router.
            } else if ((f.header.stateFlags & kFlagResponse) != 0) {
                // Responses are not for a server.
            } else if ((f.header.stateFlags & kFlagAdsCommand) != 0) {
                HandleAds(c, f, now);
            } else if (f.header.commandId == kDownloadOpen || f.header.commandId == kDownloadRecord) {
                HandleDownloadFrame(c, f, rest.first(size), now);
            }
            used += size;
            if (c.closeAfterFlush)
                break;
        }
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(used));
        return true;
    }

    void Loop()
    {
        std::vector<pollfd> fds;
        std::vector<int> ids;
        for (;;) {
            int timeoutMs = 1000;
            {
                std::lock_guard lock(mutex);
                if (!running)
                    return;
                const auto now = Clock::now();
                auto consider = [&](Clock::time_point due) {
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
                    timeoutMs = std::min<int>(timeoutMs, static_cast<int>(std::max<long long>(0, ms + 1)));
                };
                for (const auto& r : delayedReplies)
                    consider(r.due);
                for (const auto& a : delayedAnswers)
                    consider(a.due);
                if (booting && !neverComeBack)
                    consider(bootUntil);
                if (options.idleClose.count() > 0)
                    for (const auto& [id, c] : clients)
                        consider(c.lastActivity + options.idleClose);
                fds.clear();
                ids.clear();
                fds.push_back({wakeRead, POLLIN, 0});
                ids.push_back(0);
                if (listenFd >= 0) {
                    fds.push_back({listenFd, POLLIN, 0});
                    ids.push_back(-1);
                }
                for (const auto& [id, c] : clients) {
                    short events = silent ? 0 : POLLIN;
                    if (!c.out.empty())
                        events |= POLLOUT;
                    fds.push_back({c.fd, static_cast<short>(events | POLLRDHUP), 0});
                    ids.push_back(id);
                }
            }
            const int rc = ::poll(fds.data(), fds.size(), timeoutMs);
            if (rc < 0 && errno != EINTR)
                return;

            std::lock_guard lock(mutex);
            if (!running)
                return;
            const auto now = Clock::now();
            for (std::size_t i = 0; rc > 0 && i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                if (ids[i] == 0) {
                    char buf[64];
                    while (::read(wakeRead, buf, sizeof buf) > 0) {
                    }
                } else if (ids[i] == -1) {
                    if (listenFd < 0)
                        continue;
                    for (;;) {
                        sockaddr_in from{};
                        socklen_t fromLength = sizeof from;
                        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &fromLength,
                                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (fd < 0)
                            break;
                        const int one = 1;
                        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        Client c;
                        c.id = nextClientId++;
                        c.fd = fd;
                        c.peer = platform::FromSockaddr(from);
                        c.lastActivity = now;
                        clients.emplace(c.id, std::move(c));
                        ++accepted;
                    }
                } else {
                    auto it = clients.find(ids[i]);
                    if (it == clients.end())
                        continue;
                    Client& c = it->second;
                    bool keep = true;
                    if ((fds[i].revents & POLLIN) != 0 && !silent) {
                        std::uint8_t buf[16384];
                        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                        if (n > 0) {
                            c.lastActivity = now;
                            c.in.insert(c.in.end(), buf, buf + n);
                            keep = Consume(c, now);
                        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                            keep = false;
                        }
                    } else if ((fds[i].revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0 && silent) {
                        keep = false;
                    }
                    if (!keep)
                        CloseClient(ids[i]);
                }
            }
            // Timed work.
            while (!delayedAnswers.empty() && delayedAnswers.front().due <= now) {
                std::memcpy(memory.data() + kAnswerArea.offset, delayedAnswers.front().answer.data(), kAnswerArea.size);
                delayedAnswers.pop_front();
            }
            for (auto it = delayedReplies.begin(); it != delayedReplies.end();) {
                if (it->due <= now) {
                    auto c = clients.find(it->clientId);
                    if (c != clients.end())
                        c->second.out.insert(c->second.out.end(), it->bytes.begin(), it->bytes.end());
                    it = delayedReplies.erase(it);
                } else {
                    ++it;
                }
            }
            if (booting && !neverComeBack && now >= bootUntil)
                FinishBoot();
            std::vector<int> closing;
            for (auto& [id, c] : clients) {
                Flush(c);
                if (dropRequested || (c.closeAfterFlush && c.out.empty()) ||
                    (options.idleClose.count() > 0 && now - c.lastActivity >= options.idleClose))
                    closing.push_back(id);
            }
            dropRequested = false;
            for (int id : closing)
                CloseClient(id);
        }
    }
};

SimulatedController::SimulatedController(ControllerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options)))
{
    impl_->LoadFromOptions();
}

SimulatedController::~SimulatedController()
{
    Stop();
}

bool SimulatedController::Start(std::string* error)
{
    Impl& s = *impl_;
    std::lock_guard lock(s.mutex);
    if (s.running)
        return true;
    const bool pick = s.options.address.empty();
    for (int attempt = 0; attempt < (pick ? 2000 : 1); ++attempt) {
        s.address = pick ? CandidateAddress() : s.options.address;
        in_addr a{};
        if (::inet_pton(AF_INET, s.address.c_str(), &a) != 1) {
            if (error)
                *error = "not an IPv4 address: " + s.address;
            return false;
        }
        std::memcpy(s.ip.data(), &a.s_addr, 4);
        std::string why;
        if (s.Listen(&why))
            break;
        if (!pick || attempt + 1 == 2000) {
            if (error)
                *error = why;
            return false;
        }
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(s.listenFd);
        s.listenFd = -1;
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];
    s.running = true;
    s.thread = std::thread([&s] { s.Loop(); });
    return true;
}

void SimulatedController::Stop()
{
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running)
            return;
        s.running = false;
        s.Wake();
    }
    s.thread.join();
    std::lock_guard lock(s.mutex);
    for (auto& [id, c] : s.clients)
        ::close(c.fd);
    s.clients.clear();
    if (s.listenFd >= 0)
        ::close(s.listenFd);
    s.listenFd = -1;
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
    s.wakeRead = s.wakeWrite = -1;
}

std::string SimulatedController::Address() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->address;
}

std::array<std::uint8_t, 4> SimulatedController::AddressBytes() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->ip;
}

AmsNetId SimulatedController::NetId() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->netId();
}

std::vector<std::uint8_t> SimulatedController::Memory(std::uint32_t offset, std::uint32_t length) const
{
    std::lock_guard lock(impl_->mutex);
    if (offset >= kFlagMemorySize)
        return {};
    length = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(kFlagMemorySize) - offset);
    return {impl_->memory.begin() + offset, impl_->memory.begin() + offset + length};
}

double SimulatedController::Parameter(int number) const
{
    std::lock_guard lock(impl_->mutex);
    if (number == 4)
        return impl_->hardwareNumber;
    if (number == 10)
        return instrument::DecodeFirmwareVersion(impl_->major, impl_->minor).stored;
    if (number < 0 || number > 15)
        return 0;
    return impl_->parameters[static_cast<std::size_t>(number)];
}

#define SIM_GETTER(type, name, expr)                 \
    type SimulatedController::name() const           \
    {                                                \
        std::lock_guard lock(impl_->mutex);          \
        return impl_->expr;                          \
    }
SIM_GETTER(std::uint8_t, FirmwareMajor, major)
SIM_GETTER(std::uint8_t, FirmwareMinor, minor)
SIM_GETTER(std::uint16_t, AdsState, adsState)
SIM_GETTER(std::int16_t, State, state)
SIM_GETTER(bool, Reachable, running && impl_->listenFd >= 0)
SIM_GETTER(std::vector<CommandRecord>, Commands, commands)
SIM_GETTER(std::vector<RequestRecord>, Requests, requests)
SIM_GETTER(std::vector<DownloadFrame>, DownloadFrames, downloadFrames)
SIM_GETTER(std::vector<std::uint16_t>, WriteControlStates, writeControlStates)
SIM_GETTER(DownloadVerdict, LastDownload, verdict)
SIM_GETTER(int, Restarts, restarts)
SIM_GETTER(int, RejectedWrites, rejectedWrites)
SIM_GETTER(int, ReadsServed, readsServed)
SIM_GETTER(int, ConnectionsAccepted, accepted)
#undef SIM_GETTER

void SimulatedController::ClearRecords()
{
    std::lock_guard lock(impl_->mutex);
    impl_->commands.clear();
    impl_->requests.clear();
    impl_->downloadFrames.clear();
    impl_->writeControlStates.clear();
}

#define SIM_SETTER(name, type, body)                 \
    void SimulatedController::name(type value)       \
    {                                                \
        std::lock_guard lock(impl_->mutex);          \
        Impl& s = *impl_;                            \
        body;                                        \
        s.Wake();                                    \
    }
SIM_SETTER(SetState, std::int16_t, s.state = value; s.WriteStatus())
SIM_SETTER(SetStateDetail, std::int16_t, s.stateDetail = value; s.WriteStatus())
SIM_SETTER(SetErrorCode, std::uint32_t, s.errorCode = value; s.WriteStatus())
SIM_SETTER(SetHardwareNumber, std::int32_t, s.hardwareNumber = value)
SIM_SETTER(SetSilent, bool, s.silent = value)
SIM_SETTER(SetCommandsUnanswered, bool, s.commandsUnanswered = value)
SIM_SETTER(SetUnansweredCode, std::uint16_t, s.unansweredCode = value)
SIM_SETTER(SetAnswerDelay, std::chrono::milliseconds, s.answerDelay = value)
SIM_SETTER(SetReplyDelay, std::chrono::milliseconds, s.replyDelay = value)
SIM_SETTER(FailNextReads, int, s.failReads = value)
SIM_SETTER(SetIdleClose, std::chrono::milliseconds, s.options.idleClose = value)
SIM_SETTER(SetDownloadErrorCode, std::uint32_t, s.downloadErrorCode = value)
SIM_SETTER(SetDownloadSilent, bool, s.downloadSilent = value)
SIM_SETTER(SetCloseAfterDownloadFrame, int, s.closeAfterFrame = value)
SIM_SETTER(SetDownloadReplyDelay, std::chrono::milliseconds, s.downloadReplyDelay = value)
SIM_SETTER(SetSilentAfterStop, bool, s.silentAfterStop = value)
SIM_SETTER(DropConnectionsAfterCommand, std::uint16_t, s.dropAfterCode = value)
SIM_SETTER(SetNeverComeBack, bool, s.neverComeBack = value)
SIM_SETTER(SetBootState, std::int16_t, s.options.bootState = value)
SIM_SETTER(SetBootDelay, std::chrono::milliseconds, s.options.bootDelay = value)
SIM_SETTER(SetKeepOldVersion, bool, s.keepOldVersion = value)
#undef SIM_SETTER

void SimulatedController::DropConnections()
{
    std::lock_guard lock(impl_->mutex);
    impl_->dropRequested = true;
    impl_->Wake();
}

void SimulatedController::FailReadsAfterCommand(std::uint16_t code, int n)
{
    std::lock_guard lock(impl_->mutex);
    impl_->failReadsAfterCode = code;
    impl_->failReadsAfterCount = n;
}

void SimulatedController::SetFlows(float refFlow, float gateFlow, float partFlow, float inFlowA,
                                   float inFlowB, std::uint8_t focusMode)
{
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    s.refFlow = refFlow;
    s.gateFlow = gateFlow;
    s.partFlow = partFlow;
    s.inFlowA = inFlowA;
    s.inFlowB = inFlowB;
    s.focusMode = focusMode;
    s.WriteStatus();
}

void SimulatedController::SetParameter(int number, double value)
{
    std::lock_guard lock(impl_->mutex);
    if (number == 4)
        impl_->hardwareNumber = static_cast<std::int32_t>(value);
    else if (number >= 0 && number < 16)
        impl_->parameters[static_cast<std::size_t>(number)] = value;
}

void SimulatedController::SetFirmwareVersion(std::uint8_t major, std::uint8_t minor)
{
    std::lock_guard lock(impl_->mutex);
    impl_->major = major;
    impl_->minor = minor;
}

}  // namespace solvane::sim
