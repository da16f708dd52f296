// The link under load: thousands of command exchanges while other threads
// read the status and copy the parameters, as the wizard and the poll thread
// do at once. Every answer must come back, in order, unmixed.

#include "tests/support/LinkFixture.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace solvane;
using namespace solvane::link;
using solvane::test::LinkFixture;

namespace {

constexpr int kExchanges = 10'000;

// Parameters that ReadParameter answers as floats, with distinct values so a
// mixed-up answer shows.
constexpr std::uint16_t kFloatParameters[] = {0, 1, 2, 3, 5, 6, 7, 8, 13};

class LinkStress : public LinkFixture {};

TEST_F(LinkStress, EveryExchangeIsAnsweredInOrderWhileOthersReadTheLink)
{
    sim::ControllerOptions options;
    StartController(options);
    ASSERT_EQ(Connect(), link::kSucceeded);
    sim_->ClearRecords();
    const DeviceParameters atConnect = link_.CopyParameters();

    std::atomic<bool> done{false};
    std::atomic<long> statusReads{0}, copies{0}, tornStatus{0}, tornCopies{0};
    std::thread statusReader([&] {
        while (!done.load()) {
            DeviceStatus status;
            const bool connected = link_.GetStatus(status) == -1;
            if (!connected || status.state != options.state || status.refFlow != options.refFlow ||
                status.inFlowB != options.inFlowB || status.inletFlow != options.inFlowA + options.inFlowB)
                ++tornStatus;
            ++statusReads;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    std::thread copier([&] {
        while (!done.load()) {
            const DeviceParameters copy = link_.CopyParameters();  // under the link lock
            if (std::memcmp(&copy, &atConnect, sizeof copy) != 0)
                ++tornCopies;
            ++copies;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });

    int unanswered = 0, outOfOrder = 0, wrongAnswers = 0;
    std::uint32_t previous = link_.SequenceCounter();
    for (int i = 0; i < kExchanges; ++i) {
        const std::uint16_t parameter = kFloatParameters[static_cast<std::size_t>(i) % std::size(kFloatParameters)];
        DeviceCommand command{};
        command.code = kReadParameter;
        command.parameter = parameter;
        if (link_.ExchangeCommand(command) != -1) {
            ++unanswered;
            continue;
        }
        if (command.sequenceNumber != previous + 1)
            ++outOfOrder;
        previous = command.sequenceNumber;
        if (command.code != kReadParameter || command.parameter != parameter ||
            command.ValueFloat() != static_cast<float>(options.parameters[parameter]))
            ++wrongAnswers;
    }
    done = true;
    statusReader.join();
    copier.join();

    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_EQ(tornStatus.load(), 0);
    EXPECT_EQ(tornCopies.load(), 0);
    EXPECT_GT(statusReads.load(), 0);
    EXPECT_GT(copies.load(), 0);

    // The controller saw each command once, in the order it was sent.
    const auto commands = sim_->Commands();
    ASSERT_EQ(commands.size(), static_cast<std::size_t>(kExchanges));
    for (std::size_t i = 1; i < commands.size(); ++i)
        ASSERT_EQ(commands[i].sequenceNumber, commands[i - 1].sequenceNumber + 1) << "command " << i;
    EXPECT_EQ(link_.Close(), link::kSucceeded);
}

}  // namespace
