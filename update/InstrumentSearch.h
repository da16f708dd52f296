#pragma once
// The search for instruments on the PC's networks, as both front-ends offer
// it: the addresses asked (the interfaces' networks, or those named), the
// controllers that answered, and for each what this PC knows of it: settings
// an unfinished update left, and how its last update ended. It only reads:
// nothing is written to any controller, and nothing is connected.

#include "link/ControllerSearch.h"
#include "link/SearchPlan.h"
#include "platform/Network.h"
#include "update/BackupStore.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace solvane::update {

struct FoundInstrument {
    link::ProbedController controller;
    // The newest backup an unfinished update of this address left.
    std::optional<std::filesystem::path> unfinishedBackup;
    // The journal of its last update, and the outcome recorded there (none:
    // under way, or cut off).
    std::optional<std::filesystem::path> lastJournal;
    std::optional<std::string> lastOutcome;
};

struct SearchSeams {
    // The host's interfaces; empty: the system's.
    std::function<std::vector<platform::InterfaceAddress>()> interfaces;
    link::SearchSettings search;
};

// Named networks, or (none named) the interfaces' own.
link::SearchPlan PlanSearch(const std::vector<platform::IPv4Network>& named, const SearchSeams& seams = {});

struct SearchOutcome {
    std::size_t asked = 0, total = 0;
    std::vector<FoundInstrument> found;  // by address
    bool stopped = false;
    bool ended = false;
};

// The plan's addresses asked; progress on the caller's thread.
SearchOutcome SearchInstruments(const link::SearchPlan& plan, const BackupStore& store, const SearchSeams& seams = {},
                                const std::function<void(const SearchOutcome&)>& progress = {},
                                std::stop_token stop = {});

// The same on a thread of its own, for a window: news is called on that
// thread when there is something new to look at (once until Now() is
// called), and the window's thread takes it with Now(). Stop() returns at
// once; the thread ends when the probes in flight have, and is joined by the
// destructor.
class BackgroundSearch {
public:
    BackgroundSearch(link::SearchPlan plan, BackupStore store, SearchSeams seams, std::function<void()> news);
    ~BackgroundSearch();
    BackgroundSearch(const BackgroundSearch&) = delete;
    BackgroundSearch& operator=(const BackgroundSearch&) = delete;

    const link::SearchPlan& Plan() const { return plan_; }
    void Stop();
    SearchOutcome Now();
    // Its thread has nothing left to do (every probe has ended).
    bool Ended() const { return ended_.load(); }

private:
    void Tell(const SearchOutcome& outcome);

    const link::SearchPlan plan_;
    std::function<void()> news_;
    std::mutex mutex_;
    SearchOutcome now_;
    std::atomic<bool> told_{false};
    std::atomic<bool> ended_{false};
    std::jthread thread_;
};

// What a row says of a controller, the same in the window and on the
// command line.
// The ADS state: "run", "stop", or "other (N)"; "unknown" when not answered.
std::string AdsStateText(const std::optional<std::uint16_t>& state);
// "Solvane BC 2.11.1340"; "-" when it did not say.
std::string DeviceText(const link::ProbedController& c);
// In a word or two, what a connect would find: "running", "stopped",
// "error 3", "another NetId", ...
std::string ConditionText(const link::ProbedController& c);
// "settings to write back", the last outcome, "none".
std::string LastUpdateText(const FoundInstrument& f);
// How the search's networks are said: "192.168.1.0/24 (eth0)", with the
// interface's own network when it was narrowed.
std::string NetworkText(const link::SearchedNetwork& n);

}  // namespace solvane::update
