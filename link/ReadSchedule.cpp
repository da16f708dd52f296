#include "link/ReadSchedule.h"

#include "ads/AdsDef.h"

#include <algorithm>

namespace solvane::link {

using namespace std::chrono_literals;

namespace {

// A read between the latest miss and the earliest catch is worth its slot
// only when they lie this far apart.
constexpr ReadSchedule::Duration kWorthAProbe = 5ms;
// Never closer than the poll cycle's pause.
constexpr ReadSchedule::Duration kLeastSpacing = 1ms;

}  // namespace

void ReadSchedule::WriteSent(Time at)
{
    write_ = at;
    reads_.clear();
    missedNow_ = Duration::zero();
}

void ReadSchedule::ReadSent(Time at)
{
    reads_.push_back({std::max(Duration::zero(), at - write_)});
}

void ReadSchedule::ReadReturned(Time sentAt, bool carriedTheAnswer)
{
    if (sentAt < write_)
        return;  // an earlier command's
    const Duration offset = sentAt - write_;
    for (Read& r : reads_)
        if (r.offset == offset)
            r.returned = true;
    if (!carriedTheAnswer) {
        missedNow_ = std::max(missedNow_, offset);
        return;
    }
    caught_ = offset;
    measured_ = true;
    // What missed before, in this exchange or an earlier one, is still a
    // bound below, as long as it lies below this catch.
    missed_ = std::max(missed_ < offset ? missed_ : Duration::zero(), missedNow_ < offset ? missedNow_ : Duration::zero());
}

std::optional<ReadSchedule::Time> ReadSchedule::NextRead(Duration roundTrip, int onTheWire) const
{
    if (onTheWire >= ads::kMaxRequestsInFlight)
        return std::nullopt;
    if (reads_.empty())
        return write_;  // right behind the write
    bool out = false;
    for (const Read& r : reads_) {
        // A read planned to arrive after the answer is out: nothing more ahead.
        if (!r.returned && r.offset >= caught_)
            return std::nullopt;
        out = out || !r.returned;
    }
    const Duration last = reads_.back().offset;
    std::optional<Duration> next;
    auto consider = [&](Duration offset) {
        offset = std::max(offset, last + kLeastSpacing);
        next = next ? std::min(*next, offset) : offset;
    };
    // The read at the offset that caught the answer before, and one between
    // it and the latest that missed, while that leaves it room on the wire.
    if (caught_ > last)
        consider(caught_);
    const Duration probe = (missed_ + caught_) / 2;
    if (measured_ && caught_ - missed_ > kWorthAProbe && probe > last &&
        onTheWire + 2 <= ads::kMaxRequestsInFlight)
        consider(probe);
    // Past those, the next one a third of a round trip on: as soon as the
    // poll cycle allows on a fast link. Once the connection has shown when
    // its answers come, on a slow link only after the ones out have come
    // back without it, so that none is left on the wire once it is in.
    if (!out || !measured_)
        consider(last + std::max<Duration>(roundTrip / (ads::kMaxRequestsInFlight - 1), kLeastSpacing));
    if (!next)
        return std::nullopt;
    return write_ + *next;
}

}  // namespace solvane::link
