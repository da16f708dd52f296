// The update's reconnect tries after a download: a controller left stopped
// is started again, every try takes its time whatever the ping says, and
// the progress says what the update waits for.

#include "firmware/DownloadFirmware.h"
#include "firmware/RunState.h"
#include "link/DeviceDriver.h"
#include "tests/support/SimHelpers.h"
#include "update/BackupStore.h"
#include "update/UpdateEngine.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace solvane;
using namespace solvane::update;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Pauses take no time but count; serving is nothing.
class CountingClock final : public platform::Clock {
public:
    std::chrono::milliseconds Now() override { return now_; }
    void Sleep(std::chrono::milliseconds duration) override { now_ += duration; }

private:
    std::chrono::milliseconds now_{0};
};

class RecordingReporter final : public UpdateReporter {
public:
    void Progress(int) override {}
    void Waiting(const std::string& what) override { waiting.push_back(what); }
    void Notice(const std::string& text) override { notices.push_back(text); }
    std::vector<std::string> waiting, notices;
};

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "reconnect-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        root_ = name;
        store_.emplace(root_ / "store");
        sim::ControllerOptions options;
        options.bootDelay = 0ms;
        controller_ = test::StartSim(options);
        address_ = platform::IPv4{controller_->AddressBytes()};
        ASSERT_EQ(driver_.Connect(address_), link::kSucceeded);
    }
    void TearDown() override
    {
        driver_.Disconnect();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    UpdateResult Run(UpdateSeams seams)
    {
        seams.clock = &clock_;
        UpdateEngine engine(driver_, std::move(seams), reporter_, &*store_);
        return engine.Run(address_);
    }

    fs::path root_;
    std::optional<BackupStore> store_;
    std::unique_ptr<sim::SimulatedController> controller_;
    platform::IPv4 address_{};
    // The procedure's pauses count without taking time; the link's own
    // waits for answers need time to pass.
    CountingClock clock_;
    platform::ScaledClock linkClock_{100.0};
    link::DeviceDriver driver_{linkClock_};
    RecordingReporter reporter_;
};

// The first download's run request is lost: the controller stays stopped
// with its old firmware. The next reconnect try finds it so, starts it, and
// the update goes on to the second download and ends installed.
TEST_F(ReconnectTest, AControllerLeftStoppedIsStartedAgainByTheNextTry)
{
    int downloads = 0;
    UpdateSeams seams;
    seams.ping = [](const std::string&, std::uint32_t) { return true; };
    seams.download = [&](const platform::IPv4& a) {
        if (++downloads == 1) {
            firmware::RequestRunState(a, ads::kAdsStateStop, clock_);
            return DownloadResult{firmware::kDownloadConnectFailed, true};
        }
        firmware::DownloadReport report;
        const auto code = firmware::DownloadFirmware(a, clock_, settings::kDownloadAccessCode, &report);
        return DownloadResult{code, report.controllerAnswered};
    };
    const UpdateResult result = Run(seams);
    EXPECT_EQ(result.outcome, Outcome::Installed) << result.message;
    EXPECT_EQ(downloads, 2);
    EXPECT_EQ(controller_->FirmwareMinor(), 3);
    EXPECT_EQ(controller_->AdsState(), ads::kAdsStateRun);
    const std::string journal = ReadFile(result.files.journal);
    EXPECT_NE(journal.find("reconnect try 1, stopped: run requested again, runs: ping answered, connected"),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("reconnect try 2"), std::string::npos) << "a stopped controller spent the tries";
}

// A ping that cannot be sent returns at once without an answer: the tries
// still take a second each, the reason is said once, and the progress says
// which try of how many the update is at.
TEST_F(ReconnectTest, TriesTakeTheirTimeWhenThePingCannotBeSent)
{
    const char kLimitation[] = "pings are not allowed here";
    UpdateSeams seams;
    seams.ping = [](const std::string&, std::uint32_t) { return false; };
    seams.pingLimitation = [&] { return std::string(kLimitation); };
    int downloads = 0;
    seams.download = [&](const platform::IPv4&) {
        ++downloads;
        controller_->Stop();  // gone for good: every try is refused at once
        return DownloadResult{firmware::kDownloadConnectFailed, false};
    };
    const auto before = clock_.Now();
    const UpdateResult result = Run(seams);
    EXPECT_EQ(result.outcome, Outcome::Failed) << result.message;
    EXPECT_EQ(downloads, 15);
    EXPECT_GE(clock_.Now() - before, 15 * 20 * 1000ms) << "the tries were spent without waiting";

    const std::string journal = ReadFile(result.files.journal);
    EXPECT_EQ(Count(journal, kLimitation), 1u) << journal;
    EXPECT_EQ(std::count(reporter_.notices.begin(), reporter_.notices.end(), std::string(kLimitation)), 1)
        << "said once";
    EXPECT_EQ(Count(journal, "reconnect try 20:"), 15u);
    EXPECT_NE(journal.find("not connected (Nothing listens on port 48898 at that address.)"), std::string::npos)
        << journal;

    ASSERT_FALSE(reporter_.waiting.empty());
    EXPECT_EQ(reporter_.waiting.front(), "waiting for the instrument: try 1 of 20 after download 1 of 15");
    EXPECT_EQ(reporter_.waiting[19], "waiting for the instrument: try 20 of 20 after download 1 of 15");
    EXPECT_EQ(reporter_.waiting[20], "") << "the wait ends with the tries";
    EXPECT_EQ(reporter_.waiting[21], "waiting for the instrument: try 1 of 20 after download 2 of 15");
    EXPECT_EQ(reporter_.waiting.back(), "");
}

}  // namespace
