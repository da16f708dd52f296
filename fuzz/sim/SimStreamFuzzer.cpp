// Any bytes as what a peer sends to the simulated controller over TCP.
//
// Each input gets a controller of its own, so that a finding replays alone.
// The bytes go out on one connection; an unfinished last frame is filled up
// with zeros, so that the controller either takes the whole stream as frames
// or finds it malformed, and the harness knows when it is done:
// Frames addressed to NetId 0.0.0.0.0.0 are readdressed to the controller.
// - frames only: a read request sent after them on the same connection is
//   answered correctly (unless the stream made the controller restart, which
//   closes every connection);
// - malformed: the controller closes the connection.
// Either way a fresh connection is then served. A controller that crashes,
// hangs, answers wrongly or stops serving fails the run.

#include "ads/AmsFrame.h"
#include "sim/SimulatedController.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace solvane;
using namespace solvane::ads;

namespace {

using Clock = std::chrono::steady_clock;
// Far beyond anything the controller takes to answer on loopback.
constexpr auto kPatience = std::chrono::seconds(5);

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "simulated controller: %s\n", what);
    std::abort();
}

int Connect(const std::array<std::uint8_t, 4>& ip)
{
    const auto until = Clock::now() + kPatience;
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            Fail("no socket");
        // Closed with a reset: thousands of runs leave no TIME_WAIT behind.
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kAmsTcpPort);
        std::memcpy(&a.sin_addr.s_addr, ip.data(), 4);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return fd;
        ::close(fd);
        // Refused while it restarts after a download.
        if (Clock::now() > until)
            Fail("no longer accepts connections");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SendAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;  // libFuzzer's timer
        if (n <= 0)
            return;  // closed by the controller: what was sent is judged
        done += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> ReadRequest(const sim::SimulatedController& controller, std::uint32_t invokeId)
{
    const AmsHeader h = RequestHeader({controller.NetId(), instrument::kControllerAdsPort}, {AmsNetId{{127, 0, 0, 9, 1, 1}}, 40000}, kCmdRead,
                                      invokeId);
    std::vector<std::uint8_t> data;
    AppendU32(data, sim::kFlagGroup);
    AppendU32(data, 0);
    AppendU32(data, 4);
    std::vector<std::uint8_t> frame;
    AppendFrame(frame, h, data);
    return frame;
}

enum class Outcome { Answered, Closed };

// Reads until the reply with invokeId arrives or the controller closes.
Outcome AwaitReply(int fd, std::uint32_t invokeId, const sim::SimulatedController& controller)
{
    std::vector<std::uint8_t> in;
    const auto until = Clock::now() + kPatience;
    for (;;) {
        for (;;) {
            AmsFrameView f;
            std::size_t size = 0;
            const FrameStatus status = ParseFrame(in, 64 * 1024, &f, &size);
            if (status == FrameStatus::NeedMore)
                break;
            if (status == FrameStatus::Malformed)
                Fail("sent a malformed frame");
            if (f.header.invokeId == invokeId && f.header.commandId == kCmdRead &&
                f.header.targetPort == 40000) {
                const std::vector<std::uint8_t> memory = controller.Memory(0, 4);
                if (f.header.stateFlags != kFlagsResponse || f.header.errorCode != 0 || f.data.size() != 12 ||
                    GetU32(f.data.data()) != 0 || GetU32(f.data.data() + 4) != 4 ||
                    std::memcmp(f.data.data() + 8, memory.data(), 4) != 0)
                    Fail("answered the read request wrongly");
                return Outcome::Answered;
            }
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(size));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            Fail("neither answered nor closed the connection");
        // libFuzzer's timer interrupts waits with its signal.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready <= 0)
            continue;
        std::uint8_t buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return Outcome::Closed;
        in.insert(in.end(), buffer, buffer + n);
    }
}

std::uint32_t g_invokeId = 0x70000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim::ControllerOptions options;
    options.bootDelay = std::chrono::milliseconds(1);
    sim::SimulatedController controller(options);
    std::string error;
    if (!controller.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    const auto ip = controller.AddressBytes();
    const AmsNetId netId = controller.NetId();

    // Whole frames, or malformed; an unfinished last frame is filled up. Each
    // controller has an address of its own, so a frame addressed to NetId
    // 0.0.0.0.0.0 is taken as addressed to it.
    std::vector<std::uint8_t> stream(data, data + size);
    bool framed = true;
    for (std::size_t used = 0; used < stream.size();) {
        AmsFrameView f;
        std::size_t frameSize = 0;
        const FrameStatus status =
            ParseFrame(std::span<const std::uint8_t>(stream).subspan(used), sim::kMaxFrameLength, &f, &frameSize);
        if (status == FrameStatus::Complete) {
            if (f.header.targetNetId == AmsNetId{})
                std::memcpy(stream.data() + used + sizeof(AmsTcpHeader), netId.b, sizeof netId.b);
            used += frameSize;
        } else if (status == FrameStatus::Malformed) {
            framed = false;
            break;
        } else {
            stream.push_back(0);
        }
    }

    const int fd = Connect(ip);
    SendAll(fd, stream);
    const std::uint32_t probe = ++g_invokeId;
    bool served = false;
    if (framed) {
        SendAll(fd, ReadRequest(controller, probe));
        served = AwaitReply(fd, probe, controller) == Outcome::Answered;
        // A download the controller accepted restarts it, which ends every connection.
        if (!served && !controller.LastDownload().accepted)
            Fail("closed a connection that sent only frames");
    } else if (AwaitReply(fd, probe, controller) != Outcome::Closed) {
        Fail("answered a request it was never sent");
    }
    ::close(fd);

    if (!served) {
        const int fresh = Connect(ip);
        SendAll(fresh, ReadRequest(controller, probe));
        if (AwaitReply(fresh, probe, controller) != Outcome::Answered)
            Fail("does not serve a fresh connection");
        ::close(fresh);
    }
    controller.Stop();
    return 0;
}
