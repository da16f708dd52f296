#include "link/SearchPlan.h"

#include <bit>
#include <set>

namespace solvane::link {

namespace {

constexpr int kNarrowedPrefix = 32 - std::countr_zero(kMaxInterfaceAddresses);

void Add(SearchPlan& plan, std::set<std::uint32_t>& seen, SearchedNetwork searched)
{
    const platform::IPv4Network& n = searched.network;
    for (std::uint64_t i = 0; i < n.HostCount(); ++i) {
        const platform::IPv4 address = n.Host(i);
        if (seen.insert(platform::ToU32(address)).second) {
            plan.addresses.push_back(address);
            ++searched.addresses;
        }
    }
    // A network wholly inside one searched before adds nothing to say.
    if (searched.addresses > 0)
        plan.networks.push_back(std::move(searched));
}

}  // namespace

SearchPlan PlanInterfaceSearch(const std::vector<platform::InterfaceAddress>& interfaces)
{
    SearchPlan plan;
    std::set<std::uint32_t> seen;
    for (const platform::InterfaceAddress& i : interfaces) {
        if (i.loopback || platform::IsLoopback(i.address))
            continue;
        SearchedNetwork searched;
        searched.interfaceName = i.name;
        const platform::IPv4Network own = platform::NetworkOf(i.address, i.prefixLength);
        if (own.Size() > kMaxInterfaceAddresses) {
            searched.network = platform::NetworkOf(i.address, kNarrowedPrefix);
            searched.narrowedFrom = own;
        } else {
            searched.network = own;
        }
        Add(plan, seen, std::move(searched));
    }
    if (plan.addresses.empty())
        plan.error = "This PC has no network other than loopback to search; name one with --network A.B.C.D/N.";
    return plan;
}

std::string NamedNetworkTooLarge(const platform::IPv4Network& network)
{
    if (network.Size() <= kMaxNamedAddresses)
        return {};
    return platform::FormatNetwork(network) + " has " + std::to_string(network.Size()) +
           " addresses; a search takes a /16 (65536 addresses) at most";
}

SearchPlan PlanNamedSearch(const std::vector<platform::IPv4Network>& networks)
{
    SearchPlan plan;
    std::set<std::uint32_t> seen;
    for (const platform::IPv4Network& n : networks) {
        if (std::string why = NamedNetworkTooLarge(n); !why.empty()) {
            plan = SearchPlan{};
            plan.error = std::move(why) + ".";
            return plan;
        }
        Add(plan, seen, SearchedNetwork{n, {}, std::nullopt, 0});
    }
    if (plan.addresses.empty() && plan.error.empty())
        plan.error = "No network was named to search.";
    return plan;
}

}  // namespace solvane::link
