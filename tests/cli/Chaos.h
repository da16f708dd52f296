#pragma once
// The chaos campaign: one update by the real command line through a relay
// that fails as a network does, at moments a seed draws, against a
// controller with a PLC cycle that may restart by itself or come back
// slowly. Each run is judged from the controller's own memory once the link
// is calm and a --restore has given back what the update left: the
// controller runs, every kept value holds its value from before, "installed"
// only when 4.3 runs, and no run outlasts its bound. The seed replays it.

#include "sim/SimulatedController.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SimHelpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace solvane::test::chaos {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

enum class Kind {
    ResetAndRefuse,      // every connection reset, new ones refused
    Partition,           // nothing crosses either way, then everything does
    StallReplies,        // the controller's replies held
    StallRequests,       // the host's requests held
    ConnectsUnanswered,  // new connects dropped
    ControllerRestarts,  // the controller restarts by itself, booting for the fault's length
    SlowBoot,            // from now on a restart boots for the fault's length
};

inline const char* Name(Kind k)
{
    switch (k) {
    case Kind::ResetAndRefuse: return "reset and refuse";
    case Kind::Partition: return "partition";
    case Kind::StallReplies: return "replies stalled";
    case Kind::StallRequests: return "requests stalled";
    case Kind::ConnectsUnanswered: return "connects unanswered";
    case Kind::ControllerRestarts: return "controller restarts";
    case Kind::SlowBoot: return "slow boot";
    }
    return "?";
}

struct Fault {
    Kind kind;
    Ms at;       // after the program's start
    Ms lasting;
};

struct Plan {
    std::uint32_t seed = 0;
    Ms oneWay{0};     // the link's delay each way
    Ms bootDelay{0};  // how long a restart after a download takes
    std::vector<Fault> faults;

    // When the last fault has ended: the link is calm from then on.
    Ms Calm() const
    {
        Ms calm{0};
        for (const Fault& f : faults)
            calm = std::max(calm, f.at + f.lasting);
        return calm;
    }
};

// Two faults at moments of the first 25 s, each up to 12 s long.
inline Plan PlanFor(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    Plan plan;
    plan.seed = seed;
    plan.oneWay = Ms(between(0, 20));
    plan.bootDelay = Ms(between(200, 3000));
    for (int i = 0; i < 2; ++i) {
        const Kind kind = static_cast<Kind>(between(0, 6));
        plan.faults.push_back({kind, Ms(between(0, 25'000)), Ms(between(500, 12'000))});
    }
    std::sort(plan.faults.begin(), plan.faults.end(), [](const Fault& a, const Fault& b) { return a.at < b.at; });
    return plan;
}

// From the calm on, an update ends within this; the README says so.
inline constexpr Ms kEndAfterCalm = 120s;

// The settings the update keeps, as the controller holds them before it.
inline const std::map<int, double> kKept = {{0, 1.5}, {2, 2.25}, {3, 0.75}, {5, 12.5}, {6, 3.125},
                                            {7, 0.5}, {8, 0.25}, {11, 4711}, {4, 3600}};

struct Report {
    Plan plan;
    std::vector<std::string> phases;  // what the update was at when each fault struck
    int updateStatus = -1;
    std::string outcome;
    int restoreStatus = -1;
    unsigned minorAfter = 0;
    Ms took{0};            // the update, from its start to its end
    Ms calmToEnd{0};       // from the calm to the update's end (0: it ended before)
    std::vector<std::string> problems;

    bool Ok() const { return problems.empty(); }

    nlohmann::json Json() const
    {
        nlohmann::json faults = nlohmann::json::array();
        for (std::size_t i = 0; i < plan.faults.size(); ++i) {
            const Fault& f = plan.faults[i];
            faults.push_back({{"kind", Name(f.kind)},
                              {"at_ms", f.at.count()},
                              {"lasting_ms", f.lasting.count()},
                              {"phase", i < phases.size() ? phases[i] : "after the update"}});
        }
        return {{"seed", plan.seed},          {"faults", faults},           {"update_status", updateStatus},
                {"outcome", outcome},          {"restore_status", restoreStatus}, {"firmware_after", "4." + std::to_string(minorAfter)},
                {"update_s", took.count() / 1000.0}, {"calm_to_end_s", calmToEnd.count() / 1000.0},
                {"ok", Ok()},                  {"problems", problems}};
    }
};

// Runs the command line with these arguments against the address, within
// the limit: the program of the build it stands for (Linux, or Windows
// under Wine).
using Program = std::function<ProgramRun(const std::vector<std::string>& arguments, Ms limit)>;

class Run {
public:
    explicit Run(Plan plan) : plan_(std::move(plan))
    {
        sim::ControllerOptions options;
        options.cyclePeriod = 10ms;
        options.bootDelay = plan_.bootDelay;
        options.anyTargetNetId = true;  // addressed by the relay's address
        controller_ = StartSim(options);
        relay_ = std::make_unique<DelayRelay>(controller_->Address(), 48898,
                                              std::chrono::duration_cast<std::chrono::microseconds>(plan_.oneWay));
        std::string error;
        if (!relay_->Start(&error))
            ADD_FAILURE() << "the relay did not start: " << error;
    }
    ~Run() { StopFaults(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    std::string Address() const { return relay_->Address(); }
    sim::SimulatedController& Controller() { return *controller_; }

    Report Play(const Program& program)
    {
        Report report;
        report.plan = plan_;
        const auto start = std::chrono::steady_clock::now();
        faults_ = std::thread([&] { Strike(start, report.phases); });
        const Ms limit = plan_.Calm() + kEndAfterCalm;
        const ProgramRun update = program({"--address", Address(), "--yes", "--json"}, limit);
        const auto ended = std::chrono::steady_clock::now();
        StopFaults();
        report.took = std::chrono::duration_cast<Ms>(ended - start);
        report.calmToEnd = std::max(Ms(0), report.took - plan_.Calm());
        report.updateStatus = update.status;
        if (const auto json = nlohmann::json::parse(LastLine(update.out), nullptr, false);
            json.is_object() && json.contains("outcome"))
            report.outcome = json["outcome"].get<std::string>();
        if (update.status < 0)
            report.problems.push_back("the update did not end within " + std::to_string(limit.count()) + " ms");

        // Calm from here: what the update left is given back, as a person
        // would once the network is well again.
        relay_->Heal();
        WaitUntil([&] { return controller_->Reachable(); }, 15s);
        const ProgramRun restore = program({"--restore", "--address", Address(), "--yes", "--json"}, 180s);
        report.restoreStatus = restore.status;
        report.minorAfter = controller_->FirmwareMinor();
        Judge(report);
        return report;
    }

private:
    static std::string LastLine(const std::string& text)
    {
        std::istringstream in(text);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty())
                last = line;
        return last;
    }

    void Judge(Report& r)
    {
        auto& c = *controller_;
        if (!c.Reachable() || c.AdsState() != ads::kAdsStateRun || c.State() <= 0)
            r.problems.push_back("the controller does not run (ADS state " + std::to_string(c.AdsState()) +
                                 ", state " + std::to_string(c.State()) + ")");
        for (const auto& [number, value] : kKept)
            if (c.Parameter(number) != value)
                r.problems.push_back("parameter " + std::to_string(number) + " is " +
                                     std::to_string(c.Parameter(number)) + ", not " + std::to_string(value));
        if (r.updateStatus == 0 && r.minorAfter != 3)
            r.problems.push_back("\"installed\" said while firmware 4." + std::to_string(r.minorAfter) + " runs");
        if (r.restoreStatus != 0 && r.restoreStatus != 12)
            r.problems.push_back("the restore ended with status " + std::to_string(r.restoreStatus));
        if (r.calmToEnd > kEndAfterCalm)
            r.problems.push_back("the update ended " + std::to_string(r.calmToEnd.count()) + " ms after the calm");
    }

    // What the update is doing, as the controller's memory shows it.
    std::string Phase()
    {
        auto& c = *controller_;
        if (c.AdsState() == ads::kAdsStateStop)
            return c.DownloadFrames().empty() ? "stopped, before the download" : "download";
        if (c.Restarts() > 0)
            return "after a restart";
        if (c.WriteControlStates().empty())
            return "before the stop";
        return "after the run request";
    }

    void Strike(std::chrono::steady_clock::time_point start, std::vector<std::string>& phases)
    {
        for (const Fault& f : plan_.faults) {
            {
                std::unique_lock lock(mutex_);
                if (stopped_.wait_until(lock, start + f.at, [&] { return stop_; }))
                    return;
            }
            phases.push_back(Phase());
            const auto lasting = std::chrono::duration_cast<std::chrono::microseconds>(f.lasting);
            switch (f.kind) {
            case Kind::ResetAndRefuse: relay_->ResetAll(lasting); break;
            case Kind::Partition: relay_->Hold(DelayRelay::Way::Both, lasting); break;
            case Kind::StallReplies: relay_->Hold(DelayRelay::Way::ToClient, lasting); break;
            case Kind::StallRequests: relay_->Hold(DelayRelay::Way::ToTarget, lasting); break;
            case Kind::ConnectsUnanswered: relay_->DropConnects(lasting); break;
            case Kind::ControllerRestarts:
                controller_->SetBootDelay(f.lasting);
                controller_->Restart();
                break;
            case Kind::SlowBoot: controller_->SetBootDelay(f.lasting); break;
            }
        }
    }

    void StopFaults()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        if (faults_.joinable())
            faults_.join();
    }

    Plan plan_;
    std::unique_ptr<sim::SimulatedController> controller_;
    std::unique_ptr<DelayRelay> relay_;
    std::thread faults_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
};

// Writes the run's line to SOLVANE_CHAOS_LOG (for a soak's table) and fails
// the test, naming the seed that replays it, when a promise was broken.
inline void Record(const Report& report)
{
    const std::string line = report.Json().dump();
    if (const char* log = std::getenv("SOLVANE_CHAOS_LOG"))
        std::ofstream(log, std::ios::app) << line << "\n";
    EXPECT_TRUE(report.Ok()) << "seed " << report.plan.seed << " (replay: SOLVANE_CHAOS_SEEDS=" << report.plan.seed
                             << "): " << line;
}

// The seeds a run of the suite plays: SOLVANE_CHAOS_SEEDS ("1-500", "7")
// names others, for a soak or to replay a failure.
inline std::vector<std::uint32_t> Seeds(std::uint32_t first, std::uint32_t count)
{
    std::vector<std::uint32_t> seeds;
    if (const char* named = std::getenv("SOLVANE_CHAOS_SEEDS")) {
        const std::string text = named;
        const auto dash = text.find('-');
        const std::uint32_t from = static_cast<std::uint32_t>(std::stoul(text.substr(0, dash)));
        const std::uint32_t to = dash == std::string::npos ? from : static_cast<std::uint32_t>(std::stoul(text.substr(dash + 1)));
        for (std::uint32_t s = from; s <= to; ++s)
            seeds.push_back(s);
        return seeds;
    }
    for (std::uint32_t s = first; s < first + count; ++s)
        seeds.push_back(s);
    return seeds;
}

}  // namespace solvane::test::chaos
