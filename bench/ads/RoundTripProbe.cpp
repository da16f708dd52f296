// One measurement of a round-trip comparison, for bench/run to interleave with
// the npm client's: the median of many 77-byte reads by our client against a
// controller process, or of a plain TCP echo of the same sizes to a server
// process on a given core (the floor for any client of that placement). The
// caller pins this process to its core; prints {"p50_us": ...}.
//   ads_roundtrip ours <controller IPv4> <reads>
//   ads_roundtrip echo <server core> <reads>

#include "ads/AdsLib.h"
#include "bench/support/Percentiles.h"
#include "bench/support/TcpEcho.h"
#include "instrument/ControllerMap.h"

#include <sched.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace solvane;

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: ads_roundtrip ours <controller IPv4> <reads> | echo <server core> <reads>\n");
    return 2;
}

bool Ours(const std::string& address, int reads, bench::Samples& samples)
{
    const auto ip = platform::ParseIPv4(address);
    if (!ip)
        return false;
    const ads::AmsAddr addr{ads::NetIdOf(*ip), instrument::kControllerAdsPort};
    ads::AdsPortOpen();
    std::uint8_t buffer[instrument::kPollRead.size];
    auto read = [&] {
        return ads::AdsSyncReadReq(&addr, instrument::kFlagIndexGroup, instrument::kPollRead.offset, sizeof buffer,
                                   buffer) == 0;
    };
    bool ok = read();  // connect outside the timed reads
    for (int i = 0; ok && i < reads; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ok = read();
        samples.Add(std::chrono::steady_clock::now() - t0);
    }
    ads::AdsPortClose();
    return ok;
}

bool Echo(int serverCore, int reads, bench::Samples& samples)
{
    sockaddr_in addr;
    const int listener = bench::EchoListener(addr);
    const pid_t server = ::fork();
    if (server == 0) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        CPU_SET(serverCore, &cores);
        if (::sched_setaffinity(0, sizeof cores, &cores) != 0)
            ::_exit(1);
        bench::ServeEcho(listener);
        ::_exit(0);
    }
    {
        bench::EchoClient client(addr);
        for (int i = 0; i < reads; ++i)
            client.RoundTrip(samples);
    }
    ::close(listener);
    int status = 0;
    ::waitpid(server, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return Usage();
    const std::string mode = argv[1];
    const int reads = std::atoi(argv[3]);
    bench::Samples samples;
    bool ok;
    if (mode == "ours")
        ok = Ours(argv[2], reads, samples);
    else if (mode == "echo")
        ok = Echo(std::atoi(argv[2]), reads, samples);
    else
        return Usage();
    if (!ok) {
        std::fprintf(stderr, "ads_roundtrip %s failed\n", mode.c_str());
        return 1;
    }
    std::printf("{\"p50_us\": %.2f}\n", samples.PercentileMicros(0.5));
    return 0;
}
