/*
 * Asks a plan's addresses for controllers and joins each answer with what this PC's backup store
 * holds about that address. PlanSearch makes the plan, SearchInstruments runs it and reports as it
 * goes, and BackgroundSearch does so on its own thread, passing each report through now_ under the
 * mutex. The window is told once, and again only after it has called Now(). The text functions at
 * the end put one row's data into words and keep no state.
 */
#include "update/InstrumentSearch.h"

#include "ads/AdsDef.h"
#include "update/Journal.h"

#include <algorithm>

namespace solvane::update {

link::SearchPlan PlanSearch(const std::vector<platform::IPv4Network>& named, const SearchSeams& seams)
{
    if (!named.empty())
        return link::PlanNamedSearch(named);
    return link::PlanInterfaceSearch(seams.interfaces ? seams.interfaces() : platform::InterfaceAddresses());
}

namespace {

FoundInstrument Known(const link::ProbedController& controller, const BackupStore& store)
{
    FoundInstrument f{controller, std::nullopt, std::nullopt, std::nullopt};
    const std::vector<BackupStore::Found> unfinished = store.UnfinishedFor(controller.address);
    if (!unfinished.empty())
        f.unfinishedBackup = unfinished.front().file;
    // An empty lastOutcome can mean no journal or a journal without an outcome line;
    // LastUpdateText tells them apart by lastJournal.
    f.lastJournal = store.LastJournalFor(controller.address);
    if (f.lastJournal)
        f.lastOutcome = RecordedOutcome(*f.lastJournal);
    return f;
}

}  // namespace

SearchOutcome SearchInstruments(const link::SearchPlan& plan, const BackupStore& store, const SearchSeams& seams,
                                const std::function<void(const SearchOutcome&)>& progress, std::stop_token stop)
{
    SearchOutcome outcome;
    outcome.total = plan.addresses.size();
    // A plan with an error still gives one report, marked ended, so a caller waiting for the end
    // gets it.
    if (!plan.error.empty()) {
        outcome.ended = true;
        if (progress)
            progress(outcome);
        return outcome;
    }
    // What this PC knows of a controller is looked up once, when it answers.
    std::vector<FoundInstrument> known;
    const auto take = [&](const link::SearchProgress& p) {
        outcome.asked = p.asked;
        outcome.stopped = p.stopped;
        // Relies on found growing only at its end between reports: with two known and five in the
        // report, only the last three are looked up.
        for (std::size_t i = known.size(); i < p.found.size(); ++i)
            known.push_back(Known(p.found[i], store));
    };
    const link::SearchProgress last = link::SearchControllers(
        plan.addresses, seams.search,
        [&](const link::SearchProgress& p) {
            take(p);
            // The report with every address asked, or with the stop, is held back: the one sent
            // after the search stands for it, marked ended.
            if (progress && p.asked < p.total && !p.stopped) {
                outcome.found = known;
                progress(outcome);
            }
        },
        stop);
    // The last report has them by address; what was looked up stays.
    outcome.asked = last.asked;
    outcome.stopped = last.stopped;
    outcome.found.clear();
    for (const link::ProbedController& c : last.found) {
        const auto had = std::find_if(known.begin(), known.end(),
                                      [&](const FoundInstrument& f) { return f.controller.address == c.address; });
        outcome.found.push_back(had != known.end() ? *had : Known(c, store));
    }
    outcome.ended = true;
    if (progress)
        progress(outcome);
    return outcome;
}

// ---------------------------------------------------------------- in the background

BackgroundSearch::BackgroundSearch(link::SearchPlan plan, BackupStore store, SearchSeams seams,
                                   std::function<void()> news)
    : plan_(std::move(plan)), news_(std::move(news))
{
    // Set before the thread starts, so Now() has the total before the first report and no lock is
    // needed here.
    now_.total = plan_.addresses.size();
    // The thread uses plan_ and this object in place, so both must outlive it; thread_ is declared
    // last, so the other members exist before it starts.
    thread_ = std::jthread([this, store = std::move(store), seams = std::move(seams)](std::stop_token stop) {
        SearchInstruments(plan_, store, seams, [this](const SearchOutcome& o) { Tell(o); }, stop);
        ended_.store(true);
    });
}

BackgroundSearch::~BackgroundSearch()
{
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

void BackgroundSearch::Stop()
{
    thread_.request_stop();
}

void BackgroundSearch::Tell(const SearchOutcome& outcome)
{
    {
        std::lock_guard lock(mutex_);
        now_ = outcome;
    }
    // One piece of news until it is taken: a window's queue gets no flood.
    if (!told_.exchange(true) && news_)
        news_();
}

SearchOutcome BackgroundSearch::Now()
{
    // Cleared before the copy: a report arriving in between gives news once more. Cleared after
    // it, that report could wait unseen.
    told_.store(false);
    std::lock_guard lock(mutex_);
    return now_;
}

// ---------------------------------------------------------------- texts

std::string AdsStateText(const std::optional<std::uint16_t>& state)
{
    if (!state)
        return "unknown";
    if (*state == ads::kAdsStateRun)
        return "run";
    if (*state == ads::kAdsStateStop)
        return "stop";
    return "other (" + std::to_string(*state) + ")";
}

std::string DeviceText(const link::ProbedController& c)
{
    if (!c.deviceName && !c.deviceVersion)
        return "-";
    std::string text = c.deviceName.value_or("");
    if (c.deviceVersion) {
        if (!text.empty())
            text += " ";
        text += std::to_string(c.deviceVersion->version) + "." + std::to_string(c.deviceVersion->revision) + "." +
                std::to_string(c.deviceVersion->build);
    }
    return text;
}

std::string ConditionText(const link::ProbedController& c)
{
    // The first that holds is said: a stopped controller with error code 3 reads "error 3", and
    // one with no ADS state but a status free of errors reads "running".
    if (!c.AnswersAsOwnNetId())
        return c.netIdError == ads::kErrTargetPortNotFound ? "no port 800" : "another NetId";
    if (c.status && c.status->errorCode != 0)
        return "error " + std::to_string(c.status->errorCode);
    if (c.adsState && *c.adsState == ads::kAdsStateStop)
        return "stopped";
    if (c.adsState && *c.adsState != ads::kAdsStateRun)
        return "ADS state " + std::to_string(*c.adsState);
    if (!c.status)
        return "no status";
    return "running";
}

std::string LastUpdateText(const FoundInstrument& f)
{
    if (f.unfinishedBackup)
        return "settings to write back";
    if (!f.lastJournal)
        return "none";
    return f.lastOutcome.value_or("unfinished");
}

std::string NetworkText(const link::SearchedNetwork& n)
{
    std::string text = platform::FormatNetwork(n.network);
    if (!n.interfaceName.empty()) {
        text += " (" + n.interfaceName;
        if (n.narrowedFrom)
            text += ", around this PC's address in " + platform::FormatNetwork(*n.narrowedFrom);
        text += ")";
    }
    return text;
}

}  // namespace solvane::update
