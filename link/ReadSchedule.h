#pragma once
// When the poll thread sends the reads that can carry a command's answer.
// The answer is made about one controller cycle after the command arrives,
// and a read must arrive after that to carry it: the read right behind the
// write catches a controller that answers at once, and the next ones are
// planned from what the connection's earlier exchanges showed of the
// cycle (the latest offset that missed the answer, the earliest that
// caught it), with a read between the two while room is left, and a read
// at the offset that caught it last time. Once that read is out, no more
// go ahead of it: on a slow link they would come back after the answer,
// and hold the next exchange's reads behind them on the wire. On a fast
// link the reads follow each other as closely as the poll cycle allows.

#include <chrono>
#include <optional>
#include <vector>

namespace solvane::link {

class ReadSchedule {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    // What a controller's cycle usually is, before the connection showed it.
    static constexpr Duration kFirstGuess = std::chrono::milliseconds(15);

    // A command's write went out: its reads are planned from now.
    void WriteSent(Time at);
    // A read of the current command went out.
    void ReadSent(Time at);
    // A read of the current command that went out at sentAt came back,
    // with the command's answer or without it. Reads of earlier commands
    // are no concern of this one.
    void ReadReturned(Time sentAt, bool carriedTheAnswer);

    // When the next read ahead is due, given the round trip and the
    // requests of the connection on the wire; none while no read may go
    // ahead now (one planned to come after the answer is out, or the bound
    // of requests in flight is reached).
    std::optional<Time> NextRead(Duration roundTrip, int onTheWire) const;

    // What the connection showed so far (for tests and benchmarks).
    Duration Missed() const { return missed_; }
    Duration Caught() const { return caught_; }

private:
    struct Read {
        Duration offset;
        bool returned = false;
    };

    Time write_{};
    std::vector<Read> reads_;  // of the current command, in the order sent
    Duration missed_{};        // a read this long after the write came too early
    Duration caught_ = kFirstGuess;
    Duration missedNow_{};     // this command's latest miss so far
    bool measured_ = false;    // an answer was caught: caught_ is no mere guess
};

}  // namespace solvane::link
