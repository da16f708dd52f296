// The search for controllers over a /24 of loopback as a LAN shows it: 250
// addresses whose hosts answer nothing (a listener whose queue of
// connections is full drops every SYN, as a missing host's address is met on
// a LAN), three controllers, and a last address where nothing listens. The
// whole search against its bound of about two seconds, with 64 connects in
// flight and 450 ms a silent address.

#include "link/ControllerSearch.h"
#include "link/SearchPlan.h"
#include "platform/Network.h"
#include "platform/Socket.h"
#include "sim/SimulatedController.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

using namespace solvane;

namespace {

using namespace std::chrono_literals;

// One address that never answers: a listener with a backlog of none whose
// one place is taken by a connection never accepted.
struct Silent {
    platform::SocketHandle listener = platform::kNoSocket;
    platform::SocketHandle filler = platform::kNoSocket;
    ~Silent()
    {
        platform::CloseSocket(filler);
        platform::CloseSocket(listener);
    }
};

struct Lan {
    platform::IPv4Network network{};
    platform::SocketHandle claim = platform::kNoSocket;
    std::vector<std::unique_ptr<Silent>> silent;
    std::vector<std::unique_ptr<sim::SimulatedController>> controllers;
    std::string error;

    ~Lan() { platform::CloseSocket(claim); }
};

// 127.253.N.0/24, claimed by a listener on its .255 (port 48899): hosts 1 to
// 250 silent, 251 to 253 controllers, 254 nobody.
std::unique_ptr<Lan> MakeLan()
{
    auto lan = std::make_unique<Lan>();
    std::random_device random;
    for (unsigned i = 0, start = random() % 250; i < 250 && lan->claim == platform::kNoSocket; ++i) {
        const platform::IPv4 base{{127, 253, static_cast<std::uint8_t>((start + i) % 250), 0}};
        lan->network = platform::NetworkOf(base, 24);
        lan->claim = platform::Listen(platform::IPv4{{127, 253, base[2], 255}}, 48899, 1, nullptr);
    }
    if (lan->claim == platform::kNoSocket) {
        lan->error = "no 127.253.N.0/24 to claim";
        return lan;
    }
    for (int host = 1; host <= 250; ++host) {
        const platform::IPv4 address = lan->network.Host(static_cast<std::uint64_t>(host - 1));
        auto s = std::make_unique<Silent>();
        s->listener = platform::Listen(address, 48898, 0, &lan->error);
        if (s->listener == platform::kNoSocket)
            return lan;
        s->filler = platform::OpenTcpSocket(true);
        if (platform::ConnectBefore(s->filler, address, 48898, platform::DeadlineAfter(5s)) !=
            platform::ConnectResult::Connected) {
            lan->error = "the silent address's queue could not be filled";
            return lan;
        }
        lan->silent.push_back(std::move(s));
    }
    for (int host = 251; host <= 253; ++host) {
        sim::ControllerOptions o;
        o.address = platform::FormatIPv4(lan->network.Host(static_cast<std::uint64_t>(host - 1)));
        auto c = std::make_unique<sim::SimulatedController>(o);
        if (!c->Start(&lan->error))
            return lan;
        lan->controllers.push_back(std::move(c));
    }
    return lan;
}

void BM_SearchSlash24(benchmark::State& state)
{
    const std::unique_ptr<Lan> lan = MakeLan();
    if (!lan->error.empty()) {
        state.SkipWithError(lan->error.c_str());
        return;
    }
    const link::SearchPlan plan = link::PlanNamedSearch({lan->network});
    std::size_t found = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const link::SearchProgress result = link::SearchControllers(plan.addresses, link::SearchSettings{});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        found = result.found.size();
        state.SetIterationTime(seconds);
    }
    state.counters["search_s"] = seconds;
    state.counters["found"] = static_cast<double>(found);
    state.counters["addresses"] = static_cast<double>(plan.addresses.size());
    std::cerr << "search of " << platform::FormatNetwork(lan->network) << ": " << seconds << " s, " << found
              << " found (bound: about 2 s, 3 controllers)\n";
}

BENCHMARK(BM_SearchSlash24)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
