#pragma once
// The machine's cores as /proc counts them: how busy they were, and how much
// of them programs not of this run took (a build next door doubles a
// window's start).

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace solvane::bench {

// (busy, all) jiffies of every core so far.
std::pair<long long, long long> CpuTimes();
// The share of the cores' time (%) busy since before.
double BusySince(std::pair<long long, long long> before);

// How much of the machine (every core) the programs not of this run took
// since Begin(): the cores' busy time less that of this program (and the
// children it has waited for), the processes it started and those of its
// Wine prefix.
class OthersShare {
public:
    OthersShare(std::function<std::set<long long>()> started, const std::string& prefix)
        : started_(std::move(started)), marker_("WINEPREFIX=" + prefix + std::string(1, '\0'))
    {
    }
    void Begin()
    {
        cpu_ = CpuTimes();
        own_ = Ours();
    }
    double Percent() const
    {
        const long long own = Ours();
        const auto [busy, total] = CpuTimes();
        return 100.0 * static_cast<double>(std::max(0LL, (busy - cpu_.first) - (own - own_))) /
               static_cast<double>(std::max(1LL, total - cpu_.second));
    }

private:
    long long Ours() const;
    std::function<std::set<long long>()> started_;
    std::string marker_;
    std::pair<long long, long long> cpu_{};
    long long own_ = 0;
};

}  // namespace solvane::bench
