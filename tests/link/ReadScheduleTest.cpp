// The reads that can carry a command's answer, planned against a model of
// the link: a round trip, a controller that answers one cycle after the
// command arrives, and exchanges that follow each other at once, as the
// connect's do. Each exchange must cost about a round trip and a cycle
// once the connection has shown its cycle, whatever that is, with no more
// requests on the wire than the bound.

#include "ads/AdsDef.h"
#include "link/ReadSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using namespace solvane;
using namespace std::chrono_literals;
using link::ReadSchedule;

namespace {

using Time = ReadSchedule::Time;
using Duration = ReadSchedule::Duration;

struct Link {
    Duration roundTrip;
    Duration cycle;
};

struct Exchanges {
    std::vector<Duration> took;  // each exchange, from its write to its answer's return
    int mostOnTheWire = 0;
    int mostLeftOver = 0;  // reads still out when an answer came back
};

// Runs exchanges one after the other through the schedule and the model.
Exchanges RunExchanges(const Link& l, int count)
{
    ReadSchedule schedule;
    Exchanges result;
    Time now{};
    struct Read {
        Time sent, back;
        bool answer;
    };
    std::vector<Read> out;  // every read not yet back, of any command
    for (int n = 0; n < count; ++n) {
        const Time write = now;
        const Time writeBack = write + l.roundTrip;
        const Time answerMade = write + l.roundTrip / 2 + l.cycle;
        schedule.WriteSent(write);
        auto send = [&](Time at) {
            schedule.ReadSent(at);
            out.push_back({at, at + l.roundTrip, at + l.roundTrip / 2 >= answerMade});
        };
        send(write);  // right behind the write
        for (;;) {
            const int onTheWire = static_cast<int>(out.size()) + (now < writeBack ? 1 : 0);
            result.mostOnTheWire = std::max(result.mostOnTheWire, onTheWire);
            const auto due = schedule.NextRead(l.roundTrip, onTheWire);
            const auto next = std::min_element(out.begin(), out.end(),
                                               [](const Read& a, const Read& b) { return a.back < b.back; });
            // Whatever comes first: the next read due, a read coming back, or
            // the write's reply freeing its place on the wire.
            Time event = next != out.end() ? next->back : Time::max();
            if (now < writeBack)
                event = std::min(event, writeBack);
            if (due && *due <= event) {
                now = std::max(now, *due);
                send(now);
                continue;
            }
            now = event;
            if (next == out.end() || next->back != now)
                continue;  // the write's reply
            const Read read = *next;
            out.erase(next);
            // Replies of an earlier command's reads carry nothing of this one.
            const bool carried = read.answer && read.sent >= write;
            schedule.ReadReturned(read.sent, carried);
            if (carried) {
                result.took.push_back(now - write);
                result.mostLeftOver = std::max(result.mostLeftOver, static_cast<int>(out.size()));
                break;
            }
        }
    }
    return result;
}

struct Case {
    Link link;
    // Each exchange from the fourth on, and all of them on average, as a
    // multiple of the round trip plus the cycle.
    double steady, average;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.link.roundTrip / 1ms << " ms round trip, " << c.link.cycle / 1ms << " ms cycle";
}

class ReadScheduleTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadScheduleTest, AnExchangeCostsARoundTripAndACycle)
{
    const Case& c = GetParam();
    const Exchanges e = RunExchanges(c.link, 16);
    ASSERT_EQ(e.took.size(), 16u);
    const auto goal = [&](double factor) {
        return std::chrono::duration_cast<Duration>(c.link.roundTrip + c.link.cycle) * factor;
    };
    Duration sum{};
    for (std::size_t i = 0; i < e.took.size(); ++i) {
        sum += e.took[i];
        if (i >= 3) {
            EXPECT_LE(e.took[i], goal(c.steady)) << "exchange " << i + 1 << ": " << e.took[i] / 1ms << " ms";
        }
    }
    EXPECT_LE(sum / 16, goal(c.average)) << "on average: " << sum / 16 / 1ms << " ms";
    EXPECT_LE(e.mostOnTheWire, ads::kMaxRequestsInFlight);
    EXPECT_LE(e.mostLeftOver, 1) << "reads left on the wire hold the next exchange's back";
}

INSTANTIATE_TEST_SUITE_P(
    Links, ReadScheduleTest,
    ::testing::Values(Case{{300ms, 10ms}, 1.1, 1.2}, Case{{300ms, 50ms}, 1.1, 1.2}, Case{{300ms, 200ms}, 1.1, 1.2},
                      Case{{100ms, 10ms}, 1.1, 1.2}, Case{{1ms, 10ms}, 1.2, 1.2}, Case{{300ms, 0ms}, 1.1, 1.2}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::to_string(info.param.link.roundTrip / 1ms) + "msRoundTrip" +
               std::to_string(info.param.link.cycle / 1ms) + "msCycle";
    });

}  // namespace
