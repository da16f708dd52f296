// Progress steps reach the progress window, and the queue is drained only
// while there is one.

#include "firmware/ProgressWindow.h"
#include "tests/firmware/ProgressRecorder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace solvane;
using solvane::test::ProgressRecorder;

namespace {

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Waits in the queue until someone drains it.
        platform::PostWindowMessage(&bystander_, platform::WM_DEVICE_NOTIFY, 7, 0);
    }
    void TearDown() override
    {
        firmware::SetProgressWindow(nullptr);
        platform::DrainMessageQueue();
    }

    std::vector<std::string> steps_, bystanderLog_;
    ProgressRecorder window_{steps_};
    ProgressRecorder bystander_{bystanderLog_};
};

TEST_F(ProgressWindowTest, PostsTheStepThenDispatchesEverythingWaiting)
{
    firmware::SetProgressWindow(&window_);
    firmware::PostProgressStep(13);
    EXPECT_EQ(steps_, (std::vector<std::string>{"step 13"}));
    EXPECT_EQ(bystanderLog_, (std::vector<std::string>{"message 1138 7 0"}));
}

TEST_F(ProgressWindowTest, WithoutAWindowPostsNothingAndLeavesTheQueueAlone)
{
    firmware::PostProgressStep(13);
    EXPECT_TRUE(steps_.empty());
    EXPECT_TRUE(bystanderLog_.empty());
}

TEST_F(ProgressWindowTest, ADestroyedWindowIsNoLongerPostedTo)
{
    std::vector<std::string> log;
    auto gone = std::make_unique<ProgressRecorder>(log);
    firmware::SetProgressWindow(gone.get());
    gone.reset();
    EXPECT_EQ(firmware::ProgressWindow(), nullptr);
    firmware::PostProgressStep(13);
    EXPECT_TRUE(bystanderLog_.empty());
}

}  // namespace
