// Round trip of the poll thread's 77-byte read against the simulated
// controller, next to a plain TCP exchange of the same sizes on loopback (the
// physical limit for any protocol on this machine).

#include "ads/AdsLib.h"
#include "bench/support/Percentiles.h"
#include "platform/HostAddress.h"
#include "sim/SimulatedController.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <thread>

using namespace solvane;

namespace {

double g_adsMedian = 0, g_echoMedian = 0;
// --sim-address=A: read from a controller already running at A (to compare
// with another client on the same controller) instead of one in-process.
std::string g_simAddress;

void BM_AdsRead77(benchmark::State& state)
{
    sim::SimulatedController controller;
    ads::AmsAddr addr{};
    if (!g_simAddress.empty()) {
        const auto ip = platform::ParseIPv4(g_simAddress).value();
        addr = ads::AmsAddr{{{ip[0], ip[1], ip[2], ip[3], 1, 1}}, instrument::kControllerAdsPort};
    } else if (controller.Start()) {
        addr = ads::AmsAddr{controller.NetId(), instrument::kControllerAdsPort};
    } else {
        state.SkipWithError("simulator did not start");
        return;
    }
    ads::AdsPortOpen();
    std::uint8_t buffer[77];
    ads::AdsSyncReadReq(&addr, 0x4020, 132, 77, buffer);  // connect outside the loop
    bench::Samples samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (ads::AdsSyncReadReq(&addr, 0x4020, 132, 77, buffer) != 0)
            state.SkipWithError("read failed");
        samples.Add(std::chrono::steady_clock::now() - t0);
    }
    samples.Report(state);
    g_adsMedian = samples.PercentileMicros(0.5);
    ads::AdsPortClose();
}

// Request of 50 bytes, reply of 123 bytes: the sizes of the ADS read frames.
void ServeEcho(int listener)
{
    const int fd = ::accept(listener, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::uint8_t in[50], out[123] = {};
    for (;;) {
        if (::recv(fd, in, sizeof in, MSG_WAITALL) != sizeof in)
            break;
        ::send(fd, out, sizeof out, MSG_NOSIGNAL);
    }
    ::close(fd);
}

int EchoListener(sockaddr_in& addr)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(0x7F0000FE);  // 127.0.0.254
    addr.sin_port = 0;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(listener, 1);
    return listener;
}

double EchoRoundTrips(benchmark::State& state, const sockaddr_in& addr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    std::uint8_t request[50] = {}, reply[123];
    bench::Samples samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ::send(fd, request, sizeof request, MSG_NOSIGNAL);
        ::recv(fd, reply, sizeof reply, MSG_WAITALL);
        samples.Add(std::chrono::steady_clock::now() - t0);
    }
    samples.Report(state);
    ::close(fd);
    return samples.PercentileMicros(0.5);
}

// The echo server as a thread of this process, like the in-process simulator.
void BM_TcpEcho(benchmark::State& state)
{
    sockaddr_in addr;
    const int listener = EchoListener(addr);
    std::thread server([listener] { ServeEcho(listener); });
    g_echoMedian = EchoRoundTrips(state, addr);
    server.join();
    ::close(listener);
}

// The echo server as a process of its own, like the simulator both clients
// are compared on: no client of it can be faster than this.
void BM_TcpEchoOtherProcess(benchmark::State& state)
{
    sockaddr_in addr;
    const int listener = EchoListener(addr);
    const pid_t server = ::fork();
    if (server == 0) {
        ServeEcho(listener);
        _exit(0);
    }
    EchoRoundTrips(state, addr);
    ::close(listener);
    waitpid(server, nullptr, 0);
}

BENCHMARK(BM_TcpEcho)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AdsRead77)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TcpEchoOtherProcess)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    const std::string flag = "--sim-address=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(flag, 0) == 0) {
            g_simAddress = std::string(argv[i]).substr(flag.size());
            for (int k = i; k + 1 < argc; ++k)
                argv[k] = argv[k + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_echoMedian > 0 && g_adsMedian > 0)
        std::cout << "ADS read / TCP echo (medians): " << g_adsMedian / g_echoMedian << "x  (goal <= 1.5x)\n";
    return 0;
}
