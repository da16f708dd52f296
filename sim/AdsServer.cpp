/*
 * Plays the controller's side of the ADS protocol for the simulation. Handle records a request,
 * checks its address, passes it to the command's method and frames the result as a reply. Reads
 * and writes go to program_, while WriteControl moves adsState between run and stop and drives
 * loader_. The counters in faults_ make chosen requests fail or go unanswered, each one used up by
 * the request it hits. Besides the reply, Outcome carries what the caller is to do to the
 * connection: delay, silence, drop or restart.
 */
#include "sim/AdsServer.h"

#include <utility>

namespace solvane::sim {

using namespace solvane::ads;

namespace {

// Request and reply layouts of the ADS commands the controller serves.
constexpr std::size_t kRangeHeadSize = 12;    // index group, index offset, length
// The two states take 2 bytes each, so the length sits at offset 4.
constexpr std::size_t kControlHeadSize = 8;   // ADS state, device state, length

std::vector<std::uint8_t> Result(std::uint32_t code)
{
    std::vector<std::uint8_t> d;
    AppendU32(d, code);
    return d;
}

// A failed read still carries a length field, set to 0, so the reply keeps the shape of a read
// result: 8 bytes, not 4.
std::vector<std::uint8_t> ReadResult(std::uint32_t code)
{
    std::vector<std::uint8_t> d;
    AppendU32(d, code);
    AppendU32(d, 0);
    return d;
}

}  // namespace

AdsServer::Outcome AdsServer::Handle(const AmsFrameView& frame, const platform::IPv4& peer, const AmsNetId& self,
                                     SimClock::time_point now)
{
    const AmsHeader& h = frame.header;
    const auto d = frame.data;
    RequestRecord record;
    record.command = h.commandId;
    record.source = AmsAddr{h.sourceNetId, h.sourcePort};
    record.target = AmsAddr{h.targetNetId, h.targetPort};
    record.invokeId = h.invokeId;
    record.peer = peer;
    // Only a peek for the record: a request too short for its fields is still recorded, with those
    // fields left at their defaults, and the command's method refuses it later.
    if (d.size() >= kRangeHeadSize && (h.commandId == kCmdRead || h.commandId == kCmdWrite)) {
        record.indexGroup = GetU32(d.data());
        record.indexOffset = GetU32(d.data() + 4);
        record.length = GetU32(d.data() + 8);
    }
    if (d.size() >= 2 && h.commandId == kCmdWriteControl)
        record.adsState = GetU16(d.data());
    // Recorded before any fault or address check, so requests that are lost or refused show up in
    // the list too.
    requests.push_back(record);
    // A lost run request gets an outcome without a reply and never reaches WriteControl, so
    // adsState stays as it was.
    if (h.commandId == kCmdWriteControl && record.adsState == kAdsStateRun && faults_.lostRunRequests > 0) {
        --faults_.lostRunRequests;
        return {};
    }

    Outcome outcome;
    std::uint32_t amsError = kNoError;
    std::vector<std::uint8_t> data;
    // Wrong addresses are reported in the AMS header with no data. Errors of a command itself
    // travel as the result code in the data, under a header without error.
    if (!(h.targetNetId == self)) {
        amsError = kErrTargetMachineNotFound;
    } else if (h.targetPort != instrument::kControllerAdsPort) {
        amsError = kErrTargetPortNotFound;
    } else {
        switch (h.commandId) {
        case kCmdRead:
            data = Read(d);
            break;
        case kCmdWrite:
            data = Write(d, outcome, now);
            break;
        case kCmdReadState:
            data = Result(d.empty() ? kNoError : kErrInvalidSize);
            if (d.empty()) {
                AppendU16(data, adsState);
                AppendU16(data, 0);
            }
            break;
        case kCmdWriteControl:
            data = WriteControl(d, outcome);
            break;
        case kCmdReadDeviceInfo: {
            data = Result(kNoError);
            data.push_back(2);   // version
            data.push_back(11);  // revision
            AppendU16(data, 1340);
            // The array is filled up with zeros and sent whole, which makes the reply 4 + 1 + 1 +
            // 2 + 16 = 24 bytes.
            const char name[16] = "Solvane BC";
            data.insert(data.end(), name, name + sizeof name);
            break;
        }
        default:
            data = Result(kErrServiceNotSupported);
            break;
        }
    }
    // Framed after the command has run, so a stop request that turns on silence still has its own
    // reply in the outcome.
    AppendFrame(outcome.reply, ReplyHeaderFor(h, kFlagsResponse, amsError), data);
    outcome.delay = faults_.replyDelay;
    return outcome;
}

std::vector<std::uint8_t> AdsServer::Read(std::span<const std::uint8_t> d)
{
    if (d.size() != kRangeHeadSize)
        return ReadResult(kErrInvalidSize);
    const std::uint32_t group = GetU32(d.data()), offset = GetU32(d.data() + 4), length = GetU32(d.data() + 8);
    std::uint32_t rc = program_.CheckRange(group, offset, length);
    // Counted only for a valid range, so a malformed request does not use up a planned failure.
    // The range check also comes before length is used to reserve memory.
    if (rc == kNoError && faults_.failReads > 0) {
        --faults_.failReads;
        rc = kErrNotReady;
    }
    if (rc != kNoError)
        return ReadResult(rc);
    std::vector<std::uint8_t> out;
    out.reserve(8 + length);
    AppendU32(out, kNoError);
    AppendU32(out, length);
    const auto memory = program_.Memory(offset, length);
    out.insert(out.end(), memory.begin(), memory.end());
    ++readsServed;
    return out;
}

std::vector<std::uint8_t> AdsServer::Write(std::span<const std::uint8_t> d, Outcome& outcome,
                                           SimClock::time_point now)
{
    // The size test has to come first: the subtraction is unsigned and would wrap for a shorter
    // request. A 16-byte request must state length 4.
    if (d.size() < kRangeHeadSize || GetU32(d.data() + 8) != d.size() - kRangeHeadSize)
        return Result(kErrInvalidSize);
    const std::uint32_t group = GetU32(d.data()), offset = GetU32(d.data() + 4), length = GetU32(d.data() + 8);
    if (const std::uint32_t rc = program_.CheckRange(group, offset, length); rc != kNoError)
        return Result(rc);
    if (faults_.failWrites > 0) {
        --faults_.failWrites;
        return Result(kErrNotReady);
    }
    // The program is told whether the controller is running at the moment of the write. Its
    // effects may ask for all connections to be dropped, which is passed on although the write
    // itself succeeds.
    const CommandEffects effects =
        program_.Write(offset, d.subspan(kRangeHeadSize, length), adsState == kAdsStateRun, now);
    outcome.dropAll = effects.drop;
    return Result(kNoError);
}

std::vector<std::uint8_t> AdsServer::WriteControl(std::span<const std::uint8_t> d, Outcome& outcome)
{
    if (d.size() < kControlHeadSize || GetU32(d.data() + 4) != d.size() - kControlHeadSize)
        return Result(kErrInvalidSize);
    const std::uint16_t requested = GetU16(d.data());
    if (requested != kAdsStateRun && requested != kAdsStateStop)
        return Result(kErrInvalidData);
    // Noted once the request is valid, before the fault below, so an unheeded run request is
    // listed as well.
    writeControlStates.push_back(requested);
    // Answers success while adsState stays unchanged, so a client finds out only by reading the
    // state.
    if (requested == kAdsStateRun && faults_.unheededRunRequests > 0) {
        --faults_.unheededRunRequests;
        return Result(kNoError);
    }
    if (requested == kAdsStateStop) {
        if (faults_.silentAfterStop)
            faults_.silent = true;  // the reply still goes out
        // The timed silence works once: the exchange hands it over and resets it to 0, so the next
        // stop brings none.
        outcome.silence = std::exchange(faults_.silentAfterStopFor, std::chrono::milliseconds(0));
        // Only the step from another state to stop begins a load; a repeated stop must not start
        // over and lose records already received.
        if (adsState != kAdsStateStop)
            loader_.Begin();
        adsState = kAdsStateStop;
    } else {
        // Remembered before adsState changes. Only a run that ends a stop with records loaded has
        // the loader judge them; a run while running, or after a stop without a download, leaves
        // restart at its default.
        const bool wasStopped = adsState == kAdsStateStop;
        adsState = kAdsStateRun;
        if (wasStopped && loader_.HasRecords())
            outcome.restart = loader_.Judge();
    }
    return Result(kNoError);
}

}  // namespace solvane::sim
