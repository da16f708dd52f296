// Progress steps reach the progress window, and the user is served only
// while there is one.

#include "firmware/ProgressWindow.h"
#include "tests/firmware/ProgressRecorder.h"
#include "tests/firmware/RecordingClock.h"

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::ProgressRecorder;
using solvane::test::RecordingClock;

namespace {

// The window is set through a free function and outlasts a test, so TearDown clears it before
// window_ is destroyed; the tests that start without a window rely on this.
class ProgressWindowTest : public ::testing::Test {
protected:
    void TearDown() override { firmware::SetProgressWindow(nullptr); }

    // Declared first because window_ and clock_ both keep a reference to it.
    std::vector<std::string> steps_;
    ProgressRecorder window_{steps_};
    RecordingClock clock_{steps_};
};

// Both recorders write to steps_, so a pause would show up as a second entry beside the step.
TEST_F(ProgressWindowTest, PostsTheStepThenServesTheUser)
{
    firmware::SetProgressWindow(&window_);
    firmware::PostProgressStep(13, clock_);
    EXPECT_EQ(steps_, (std::vector<std::string>{"step 13"}));
    EXPECT_EQ(clock_.served, 1);
}

TEST_F(ProgressWindowTest, WithoutAWindowPostsNothingAndServesNothing)
{
    firmware::PostProgressStep(13, clock_);
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(clock_.served, 0);
}

// Clearing must work after a window was really set, not just at the start.
TEST_F(ProgressWindowTest, AClearedWindowIsNoLongerPostedTo)
{
    firmware::SetProgressWindow(&window_);
    firmware::SetProgressWindow(nullptr);
    EXPECT_EQ(firmware::ProgressWindow(), nullptr);
    firmware::PostProgressStep(13, clock_);
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(clock_.served, 0);
}

}  // namespace
