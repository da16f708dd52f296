// delay_relay: makes a controller on a loopback address look far away, for
// benchmarks that run the programs themselves.
//
//   delay_relay --target A[:PORT] --one-way-ms N [--address L] [--extra-close-delay-ms N]
//
// Prints the address it listens on (port 48898) once it does; at SIGTERM or
// SIGINT, one JSON line of what passed and exits.

#include "tests/support/DelayRelay.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

int Usage()
{
    std::cerr << "Usage: delay_relay --target A[:PORT] --one-way-ms N [--address L] [--extra-close-delay-ms N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string target, address;
    long port = 48898, oneWayMs = -1, extraCloseMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--target") {
            const auto colon = value.find(':');
            target = value.substr(0, colon);
            if (colon != std::string::npos)
                port = std::strtol(value.c_str() + colon + 1, nullptr, 10);
        } else if (arg == "--one-way-ms") {
            oneWayMs = std::strtol(value.c_str(), nullptr, 10);
        } else if (arg == "--extra-close-delay-ms") {
            extraCloseMs = std::strtol(value.c_str(), nullptr, 10);
        } else if (arg == "--address") {
            address = value;
        } else {
            return Usage();
        }
    }
    if (target.empty() || oneWayMs < 0 || port <= 0 || port > 65535 || argc % 2 != 1)
        return Usage();

    solvane::test::DelayRelay relay(target, static_cast<std::uint16_t>(port), std::chrono::milliseconds(oneWayMs));
    relay.SetExtraCloseDelay(std::chrono::milliseconds(extraCloseMs));
    std::string error;
    if (!relay.Start(&error, address)) {
        std::cerr << "delay_relay: " << error << "\n";
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::cout << relay.Address() << std::endl;
    while (g_stop == 0)
        pause();
    std::cout << "{\"connections\": " << relay.ConnectionsAccepted() << ", \"requests\": " << relay.Requests().size()
              << ", \"replies\": " << relay.Replies().size() << ", \"max_in_flight\": " << relay.MaxInFlight() << "}"
              << std::endl;
    relay.Stop();
    return 0;
}
