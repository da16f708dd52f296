#include "link/CommandExchange.h"

namespace solvane::link {

using namespace std::chrono_literals;
using Guard = std::lock_guard<std::mutex>;

namespace {

constexpr std::uint32_t kSequenceLimit = 2'000'000'000u;

}  // namespace

CommandExchange::CommandExchange(LinkFields& fields, platform::Clock& clock) : fields_(fields), clock_(clock) {}

std::int16_t CommandExchange::Exchange(DeviceCommand& command)
{
    command.result = 0;
    bool connected, pending;
    LinkOwner* owner;
    {
        Guard lock(LinkLock());
        connected = fields_.connected;
        pending = fields_.commandPending;
        owner = fields_.owner;
    }
    if (!connected)
        return 0;

    const auto t0 = clock_.Now();
    while (pending) {
        clock_.Serve();
        if (clock_.Expired(t0, 30s)) {
            PostTo(owner, kNotifyCommand, kCommandNotAnswered);
            return 0;
        }
        clock_.Sleep(100ms);
        Guard lock(LinkLock());
        pending = fields_.commandPending;
    }

    std::uint32_t previousNumber, newNumber, answerNumber;
    std::uint16_t answerCode, answerParameter;
    bool answerExpected;
    {
        Guard lock(LinkLock());
        answerExpected = !fields_.lastUnanswered;
        previousNumber = fields_.commandArea.sequenceNumber;
        if (++fields_.sequenceCounter > kSequenceLimit)
            fields_.sequenceCounter = 1;
        newNumber = fields_.sequenceCounter;
        fields_.commandPending = true;
        answerCode = fields_.answerArea.code;
        answerNumber = fields_.answerArea.sequenceNumber;
        answerParameter = fields_.answerArea.parameter;
        fields_.commandArea = command;
        fields_.commandArea.sequenceNumber = newNumber;
    }

    // From here the command is ours until this call ends, whichever way it
    // ends: an answer, a time-out, or a handler run below that throws.
    struct ClearPending {
        bool& pending;
        ~ClearPending()
        {
            Guard lock(LinkLock());
            pending = false;
        }
    } clearPending{fields_.commandPending};

    // A parameter's read or write is answered with its number: an answer
    // of the same code and a number that proves nothing (0) for another
    // parameter is not this command's.
    const bool echoesParameter = command.code == kReadParameter || command.code == kWriteParameter;
    // Each answer copied is tested before the time-out is looked at: an
    // answer that came while the caller's thread was held up counts, however
    // long it was held.
    const auto t1 = clock_.Now();
    for (;;) {
        if (answerCode == command.code && (answerNumber == newNumber || answerNumber == 0) &&
            answerNumber != previousNumber && (!echoesParameter || answerParameter == command.parameter)) {
            Guard lock(LinkLock());
            command = fields_.answerArea;
            fields_.lastUnanswered = false;
            return -1;
        }
        if (answerExpected ? clock_.Expired(t1, 10s) : clock_.Now() - t1 > 10s) {
            {
                Guard lock(LinkLock());
                fields_.lastUnanswered = true;
            }
            PostTo(owner, kNotifyCommand, kCommandNotAnswered);
            return 0;
        }
        clock_.ServeRepaints();
        clock_.Sleep(1ms);
        Guard lock(LinkLock());
        answerCode = fields_.answerArea.code;
        answerNumber = fields_.answerArea.sequenceNumber;
        answerParameter = fields_.answerArea.parameter;
    }
}

}  // namespace solvane::link
