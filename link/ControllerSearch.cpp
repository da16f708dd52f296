/*
 * Runs a bounded set of worker threads over a list of addresses while the caller's thread watches.
 * The workers draw indexes from one atomic counter and enter each ended probe in a shared progress
 * record under its mutex. The caller's thread copies that record out for the callback, turns a
 * stop request into a flag, and sorts the answers once the workers are joined.
 */
#include "link/ControllerSearch.h"

#include "platform/Network.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace solvane::link {

namespace {

using namespace std::chrono_literals;

// How often the waiting caller looks for a stop request and reports,
// at most, while nothing else wakes it.
constexpr auto kLookEvery = 50ms;

}  // namespace

SearchProgress SearchControllers(const std::vector<platform::IPv4>& addresses, const SearchSettings& settings,
                                 const std::function<void(const SearchProgress&)>& progress, std::stop_token stop)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        SearchProgress now;
        std::size_t running = 0;
    } shared;
    shared.now.total = addresses.size();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopping{false};
    const auto probe = settings.probe ? settings.probe : [&settings](const platform::IPv4& address) {
        return ProbeController(address, settings.times);
    };

    // At least one worker, but no more than there are addresses: a bound of 0 with 10 addresses
    // gives 1, a bound of 64 gives 10. An empty list gives none, and the waiting loop ends at
    // once.
    const std::size_t workers = std::min(std::max<std::size_t>(settings.inFlight, 1), addresses.size());
    std::vector<std::thread> threads;
    threads.reserve(workers);
    shared.running = workers;
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (;;) {
                // The request itself, not only the caller's look at it: no
                // address is asked once it is made.
                if (stopping.load() || stop.stop_requested())
                    break;
                const std::size_t i = next.fetch_add(1);
                if (i >= addresses.size())
                    break;
                std::optional<ProbedController> found = probe(addresses[i]);
                std::lock_guard lock(shared.mutex);
                ++shared.now.asked;
                if (found)
                    shared.now.found.push_back(std::move(*found));
                shared.changed.notify_all();
            }
            std::lock_guard lock(shared.mutex);
            --shared.running;
            shared.changed.notify_all();
        });

    // No real count equals this, so the first look at running workers reports even with 0 asked.
    std::size_t reported = static_cast<std::size_t>(-1);
    {
        std::unique_lock lock(shared.mutex);
        for (;;) {
            // Checked before the count of running workers: they may have ended on the stop request
            // themselves, and it must still be noted.
            if (!stopping.load() && stop.stop_requested()) {
                stopping.store(true);
                shared.now.stopped = shared.now.asked < shared.now.total;
            }
            if (shared.running == 0)
                break;
            if (progress && shared.now.asked != reported) {
                reported = shared.now.asked;
                const SearchProgress copy = shared.now;
                // The callback runs without the lock, so workers can go on recording. The loop
                // then looks again before it waits, since a notification sent meanwhile woke
                // nobody.
                lock.unlock();
                progress(copy);
                lock.lock();
                continue;
            }
            shared.changed.wait_for(lock, kLookEvery);
        }
    }
    for (std::thread& t : threads)
        t.join();
    SearchProgress result = std::move(shared.now);
    // Probes in flight at the stop still count: with 7 of 10 asked and the last 3 in flight, all
    // 10 end and stopped goes back to false.
    if (stopping.load())
        result.stopped = result.asked < result.total;
    std::sort(result.found.begin(), result.found.end(), [](const ProbedController& a, const ProbedController& b) {
        return platform::ToU32(a.address) < platform::ToU32(b.address);
    });
    if (progress)
        progress(result);
    return result;
}

}  // namespace solvane::link
