// The search for controllers: which addresses it asks (the interfaces'
// networks through a seam that lists made-up interfaces and records what it
// would ask, sending nothing), how many at once, how it stops, and what one
// probe learns from each kind of peer on loopback, with nothing written.

#include "ads/AdsLib.h"
#include "link/ControllerSearch.h"
#include "link/SearchPlan.h"
#include "tests/support/SearchNetwork.h"
#include "tests/support/SimHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

using namespace solvane;
using namespace std::chrono_literals;
using link::ProbedController;
using platform::IPv4;

namespace {

IPv4 Ip(const char* text)
{
    return *platform::ParseIPv4(text);
}

std::set<std::uint32_t> AddressesOf(const platform::IPv4Network& n)
{
    std::set<std::uint32_t> out;
    for (std::uint64_t i = 0; i < n.HostCount(); ++i)
        out.insert(platform::ToU32(n.Host(i)));
    return out;
}

TEST(SearchPlan, TheInterfacesNetworksEachBoundedAroundThePcsOwnAddress)
{
    const std::vector<platform::InterfaceAddress> interfaces = {
        {"lo", Ip("127.0.0.1"), 8, true},
        {"eth0", Ip("192.168.77.5"), 24, false},
        {"eth1", Ip("10.20.9.9"), 16, false},          // 65534: the /22 around .9.9
        {"eth0:1", Ip("192.168.77.200"), 25, false},   // inside eth0's: nothing new
        {"tun0", Ip("172.16.5.1"), 32, false},
        {"ptp", Ip("172.16.6.0"), 31, false},
    };
    const link::SearchPlan plan = link::PlanInterfaceSearch(interfaces);
    ASSERT_TRUE(plan.error.empty()) << plan.error;
    ASSERT_EQ(plan.networks.size(), 4u);
    EXPECT_EQ(platform::FormatNetwork(plan.networks[0].network), "192.168.77.0/24");
    EXPECT_EQ(plan.networks[0].interfaceName, "eth0");
    EXPECT_EQ(plan.networks[0].addresses, 254u);
    EXPECT_EQ(platform::FormatNetwork(plan.networks[1].network), "10.20.8.0/22");
    ASSERT_TRUE(plan.networks[1].narrowedFrom.has_value());
    EXPECT_EQ(platform::FormatNetwork(*plan.networks[1].narrowedFrom), "10.20.0.0/16");
    EXPECT_EQ(plan.networks[1].addresses, 1022u);
    EXPECT_LE(plan.networks[1].addresses, link::kMaxInterfaceAddresses);
    EXPECT_EQ(plan.networks[2].addresses, 1u);
    EXPECT_EQ(plan.networks[3].addresses, 2u);

    std::set<std::uint32_t> expected = AddressesOf(*platform::ParseNetwork("192.168.77.0/24"));
    for (std::uint32_t a : AddressesOf(*platform::ParseNetwork("10.20.8.0/22")))
        expected.insert(a);
    expected.insert({platform::ToU32(Ip("172.16.5.1")), platform::ToU32(Ip("172.16.6.0")), platform::ToU32(Ip("172.16.6.1"))});
    const std::set<std::uint32_t> planned = [&] {
        std::set<std::uint32_t> s;
        for (const IPv4& a : plan.addresses)
            s.insert(platform::ToU32(a));
        return s;
    }();
    EXPECT_EQ(planned, expected);
    EXPECT_EQ(planned.size(), plan.addresses.size()) << "an address asked twice";
    EXPECT_FALSE(planned.contains(platform::ToU32(Ip("192.168.77.0")))) << "the network's own address";
    EXPECT_FALSE(planned.contains(platform::ToU32(Ip("192.168.77.255")))) << "its broadcast address";

    // Loopback alone: nothing to search, and said how to name a network.
    const link::SearchPlan none = link::PlanInterfaceSearch({{"lo", Ip("127.0.0.1"), 8, true}});
    EXPECT_TRUE(none.addresses.empty());
    EXPECT_NE(none.error.find("--network"), std::string::npos) << none.error;
}

TEST(SearchPlan, NamedNetworksAreSearchedWholeUpToASlash16)
{
    const link::SearchPlan big = link::PlanNamedSearch({*platform::ParseNetwork("10.1.0.0/16")});
    EXPECT_TRUE(big.error.empty()) << big.error;
    EXPECT_EQ(big.addresses.size(), 65534u);

    const link::SearchPlan tooBig = link::PlanNamedSearch({*platform::ParseNetwork("10.0.0.0/15")});
    EXPECT_TRUE(tooBig.addresses.empty());
    EXPECT_NE(tooBig.error.find("131072"), std::string::npos) << tooBig.error;

    // Written as an interface is ("...20/24"), and overlapping: each address once.
    const link::SearchPlan two = link::PlanNamedSearch(
        {*platform::ParseNetwork("127.252.3.20/24"), *platform::ParseNetwork("127.252.3.128/25")});
    EXPECT_EQ(two.addresses.size(), 254u);
    ASSERT_EQ(two.networks.size(), 1u) << "the /25 adds nothing";
    EXPECT_EQ(platform::FormatNetwork(two.networks[0].network), "127.252.3.0/24");
}

// The seam in the place of the probe: what it is asked is recorded, nothing
// is sent, and at most the bound of probes run at once.
class RecordingProbe {
public:
    std::optional<ProbedController> operator()(const IPv4& address)
    {
        {
            std::unique_lock lock(mutex_);
            asked_.push_back(address);
            peak_ = std::max(peak_, ++running_);
            // The first ones held until the bound is reached, so the peak
            // shows how many run side by side however slowly threads start;
            // a search that asks fewer at once is let go after a while.
            changed_.notify_all();
            changed_.wait_for(lock, 10s, [&] { return running_ >= link::kMaxProbesInFlight || released_; });
            released_ = true;
            --running_;
        }
        if (address[3] == 7)
            return ProbedController{address, 0, "Solvane BC", ads::AdsVersion{2, 11, 1340}, ads::kAdsStateRun, {}};
        return std::nullopt;
    }
    std::vector<IPv4> Asked()
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::size_t Peak()
    {
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<IPv4> asked_;
    std::size_t running_ = 0, peak_ = 0;
    bool released_ = false;
};

TEST(ControllerSearch, AsksEveryAddressOnceWithAtMostTheBoundInFlight)
{
    const link::SearchPlan plan = link::PlanInterfaceSearch(
        {{"lo", Ip("127.0.0.1"), 8, true}, {"eth0", Ip("192.168.77.5"), 24, false}, {"wlan0", Ip("10.3.3.3"), 23, false}});
    ASSERT_EQ(plan.addresses.size(), 254u + 510u);
    RecordingProbe probe;
    link::SearchSettings settings;
    settings.probe = [&](const IPv4& a) { return probe(a); };
    const long opened = ads::test_hooks::ConnectionsOpened();
    std::vector<std::size_t> seen;
    const link::SearchProgress result =
        link::SearchControllers(plan.addresses, settings, [&](const link::SearchProgress& p) { seen.push_back(p.asked); });

    std::vector<IPv4> asked = probe.Asked();
    std::vector<IPv4> wanted = plan.addresses;
    const auto order = [](const IPv4& a, const IPv4& b) { return platform::ToU32(a) < platform::ToU32(b); };
    std::sort(asked.begin(), asked.end(), order);
    std::sort(wanted.begin(), wanted.end(), order);
    EXPECT_EQ(asked, wanted);
    EXPECT_EQ(probe.Peak(), link::kMaxProbesInFlight) << "probes side by side, never more than the bound";
    EXPECT_EQ(ads::test_hooks::ConnectionsOpened(), opened) << "the seam's search connected somewhere";
    EXPECT_EQ(result.asked, result.total);
    EXPECT_FALSE(result.stopped);
    ASSERT_EQ(result.found.size(), 3u);  // 192.168.77.7, 10.3.2.7, 10.3.3.7
    EXPECT_EQ(platform::FormatIPv4(result.found[0].address), "10.3.2.7") << "by address";
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), plan.addresses.size());
}

TEST(ControllerSearch, AStoppedSearchAsksNoFurtherAddress)
{
    const link::SearchPlan plan = link::PlanNamedSearch({*platform::ParseNetwork("192.0.2.0/24")});
    std::atomic<int> asked{0};
    std::stop_source stop;
    link::SearchSettings settings;
    settings.inFlight = 4;
    settings.probe = [&](const IPv4&) -> std::optional<ProbedController> {
        if (++asked == 10)
            stop.request_stop();
        std::this_thread::sleep_for(5ms);
        return std::nullopt;
    };
    const link::SearchProgress result = link::SearchControllers(plan.addresses, settings, {}, stop.get_token());
    EXPECT_TRUE(result.stopped);
    EXPECT_GE(asked.load(), 10);
    EXPECT_LE(asked.load(), 10 + 4) << "asked on after the stop";
    EXPECT_EQ(result.asked, static_cast<std::size_t>(asked.load()));
}

// One probe of each kind of peer on the test's own network: what it says,
// and that it wrote nothing.
TEST(ControllerProbe, WhatEachPeerSaysAndNothingWritten)
{
    test::OwnNetwork net;
    auto make = [&](int host, auto change) {
        sim::ControllerOptions o;
        o.address = net.HostText(host);
        change(o);
        return test::StartSim(o);
    };
    auto plain = make(10, [](sim::ControllerOptions&) {});
    auto other = make(11, [](sim::ControllerOptions& o) { o.netId = ads::AmsNetId{{10, 9, 8, 7, 1, 1}}; });
    auto stopped = make(12, [](sim::ControllerOptions&) {});
    auto failing = make(13, [](sim::ControllerOptions& o) { o.errorCode = 3; o.state = 9; });
    {
        const ads::AmsAddr a = test::ControllerAddr(*stopped);
        test::AdsPortGuard port;
        ASSERT_EQ(ads::AdsSyncWriteControlReq(&a, ads::kAdsStateStop, 0, 0, nullptr), 0);
    }
    stopped->ClearRecords();
    test::PlainListener web(net.Host(20));
    test::SilentAddress silent(net.Host(21));

    const std::optional<ProbedController> p = link::ProbeController(net.Host(10));
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->AnswersAsOwnNetId());
    EXPECT_EQ(p->deviceName, "Solvane BC");
    ASSERT_TRUE(p->deviceVersion.has_value());
    EXPECT_EQ(p->deviceVersion->build, 1340);
    EXPECT_EQ(p->adsState, ads::kAdsStateRun);
    ASSERT_TRUE(p->status.has_value());
    // Copied out of the packed record first.
    EXPECT_EQ(static_cast<int>(p->status->state), 5);
    EXPECT_EQ(static_cast<std::uint32_t>(p->status->errorCode), 0u);

    const std::optional<ProbedController> o = link::ProbeController(net.Host(11));
    ASSERT_TRUE(o.has_value()) << "an ADS device that refuses our NetId is still listed";
    EXPECT_FALSE(o->AnswersAsOwnNetId());
    EXPECT_EQ(o->netIdError, ads::kErrTargetMachineNotFound);
    EXPECT_FALSE(o->deviceName.has_value());
    EXPECT_FALSE(o->status.has_value());

    const std::optional<ProbedController> s = link::ProbeController(net.Host(12));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->adsState, ads::kAdsStateStop);
    ASSERT_TRUE(s->status.has_value()) << "a stopped controller still serves its memory";

    const std::optional<ProbedController> f = link::ProbeController(net.Host(13));
    ASSERT_TRUE(f.has_value() && f->status.has_value());
    EXPECT_EQ(static_cast<std::uint32_t>(f->status->errorCode), 3u);
    EXPECT_EQ(static_cast<int>(f->status->state), 9);

    EXPECT_FALSE(link::ProbeController(net.Host(20)).has_value()) << "a web server is no controller";
    EXPECT_GE(web.Accepted(), 1) << "the probe did reach the web server";
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(link::ProbeController(net.Host(21)).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "a silent address is given up after its time-out";
    EXPECT_FALSE(link::ProbeController(net.Host(22)).has_value()) << "nothing listens there";

    for (const auto* c : {plain.get(), other.get(), stopped.get(), failing.get()}) {
        std::set<std::uint16_t> commands;
        for (const sim::RequestRecord& r : c->Requests()) {
            commands.insert(r.command);
            if (r.command == ads::kCmdRead) {
                EXPECT_EQ(r.indexGroup, 0x4020u);
                EXPECT_EQ(r.indexOffset, 164u);
                EXPECT_EQ(r.length, 61u);
            }
        }
        EXPECT_EQ(commands, (std::set<std::uint16_t>{ads::kCmdReadDeviceInfo, ads::kCmdRead, ads::kCmdReadState}))
            << c->Address() << ": only the three reads, each seen";
        EXPECT_TRUE(c->Commands().empty()) << c->Address();
        EXPECT_TRUE(c->WriteControlStates().empty()) << c->Address();
    }
}

}  // namespace
