// The update on Windows against the simulated instrument, for what only
// Windows has: the power request that keeps the computer awake from the
// stop to the end of the write-back (recorded through its seam: Wine has no
// power requests), and a log-off agreed before the stop.

#include "link/DeviceDriver.h"
#include "platform/Clock.h"
#include "platform/Interruptions.h"
#include "platform/windows/PowerRequest.h"
#include "platform/windows/SessionEnd.h"
#include "tests/support/SimHelpers.h"
#include "update/BackupStore.h"
#include "update/UpdateEngine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace solvane;
using namespace solvane::update;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The instrument has every kept setting back.
bool SettingsBack(const sim::SimulatedController& controller)
{
    for (const int number : {0, 2, 3, 5, 6, 7, 8, 11})
        if (controller.Parameter(number) != sim::ControllerOptions{}.parameters[static_cast<std::size_t>(number)])
            return false;
    return controller.Restarts() == 1;
}

// Each call of the power request's seam, with what the instrument had been
// through when it came.
struct PowerCall {
    std::string what;
    bool stopped = false;  // the stop request had reached the controller
    bool settingsBack = false;
};
std::mutex g_callsMutex;
std::vector<PowerCall> g_calls;
std::wstring g_reason;
const sim::SimulatedController* g_controller = nullptr;
const HANDLE kRequest = reinterpret_cast<HANDLE>(0x4711);

void Record(const std::string& what)
{
    std::lock_guard lock(g_callsMutex);
    g_calls.push_back({what, !g_controller->WriteControlStates().empty(), SettingsBack(*g_controller)});
}

const std::string& TypeName(POWER_REQUEST_TYPE type)
{
    static const std::string system = "system required", execution = "execution required", other = "other";
    return type == PowerRequestSystemRequired ? system : type == PowerRequestExecutionRequired ? execution : other;
}

const platform::windows::PowerCalls kRecording{
    [](PREASON_CONTEXT context) -> HANDLE {
        g_reason = context->Reason.SimpleReasonString;
        Record("create");
        return kRequest;
    },
    [](HANDLE request, POWER_REQUEST_TYPE type) -> BOOL {
        Record("set " + TypeName(type) + (request == kRequest ? "" : " on another handle"));
        return TRUE;
    },
    [](HANDLE request, POWER_REQUEST_TYPE type) -> BOOL {
        Record("clear " + TypeName(type) + (request == kRequest ? "" : " on another handle"));
        return TRUE;
    },
    [](HANDLE request) -> BOOL {
        Record(request == kRequest ? "close" : "close another handle");
        return TRUE;
    },
    [](EXECUTION_STATE) -> EXECUTION_STATE {
        Record("execution state");
        return ES_CONTINUOUS;
    },
};

class WindowsUpdateEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::ControllerOptions options;
        options.bootDelay = 0ms;  // back within the fast clock's reconnect tries
        controller_ = test::StartSim(options);
        ASSERT_TRUE(Connect());
    }
    void TearDown() override
    {
        driver_.Disconnect();
        platform::test_hooks::ForgetHeldInterruption();
    }
    bool Connect()
    {
        const auto b = controller_->AddressBytes();
        return driver_.Connect(b[0], b[1], b[2], b[3]) == link::kSucceeded;
    }
    UpdateResult Run(UpdateReporter& reporter)
    {
        UpdateSeams seams;
        seams.clock = &clock_;
        seams.ping = [](const std::string&, std::uint32_t) { return true; };
        UpdateEngine engine(driver_, seams, reporter, &store_);
        return engine.Run(platform::IPv4{controller_->AddressBytes()});
    }

    std::unique_ptr<sim::SimulatedController> controller_;
    platform::ScaledClock clock_{100.0};
    link::DeviceDriver driver_{clock_};
    BackupStore store_{fs::path(::_wgetenv(L"LOCALAPPDATA")) / "solvane-fwupdate"};
};

class Quiet : public UpdateReporter {
public:
    void Progress(int) override {}
    void Notice(const std::string& text) override { notices.push_back(text); }
    std::vector<std::string> notices;
};

// Windows is asked to stay out of sleep (and to keep the program running
// through modern standby) with the update as the reason, once the stop
// request is about to go, and released once the settings are back.
TEST_F(WindowsUpdateEngineTest, APowerRequestKeepsTheComputerAwakeFromTheStopToTheEndOfTheWriteBack)
{
    g_controller = controller_.get();
    g_calls.clear();
    platform::windows::test_hooks::UsePowerCalls(&kRecording);
    Quiet reporter;
    const UpdateResult result = Run(reporter);
    platform::windows::test_hooks::UsePowerCalls(nullptr);
    EXPECT_EQ(result.outcome, Outcome::Installed) << result.message;
    EXPECT_EQ(g_reason, L"Updating the Solvane firmware");
    std::vector<std::string> calls;
    for (const PowerCall& c : g_calls)
        calls.push_back(c.what);
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "set system required", "set execution required",
                                               "clear execution required", "clear system required", "close"}));
    ASSERT_FALSE(g_calls.empty());
    EXPECT_FALSE(g_calls.front().stopped) << "asked for only once the instrument was stopped";
    EXPECT_TRUE(g_calls.back().settingsBack) << "let go before the settings were back";
    EXPECT_TRUE(reporter.notices.empty());
}

// Neither a power request nor the execution state: the update goes on and
// says so once.
TEST_F(WindowsUpdateEngineTest, WithoutAnyWayToStayAwakeTheUpdateGoesOnAndSaysSoOnce)
{
    static const platform::windows::PowerCalls refusing{
        [](PREASON_CONTEXT) -> HANDLE {
            ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return INVALID_HANDLE_VALUE;
        },
        [](HANDLE, POWER_REQUEST_TYPE) -> BOOL { return FALSE; },
        [](HANDLE, POWER_REQUEST_TYPE) -> BOOL { return FALSE; },
        [](HANDLE) -> BOOL { return FALSE; },
        [](EXECUTION_STATE) -> EXECUTION_STATE { return 0; },
    };
    platform::windows::test_hooks::UsePowerCalls(&refusing);
    Quiet reporter;
    const UpdateResult result = Run(reporter);
    platform::windows::test_hooks::UsePowerCalls(nullptr);
    EXPECT_EQ(result.outcome, Outcome::Installed) << result.message;
    ASSERT_EQ(reporter.notices.size(), 1u);
    EXPECT_NE(reporter.notices[0].find("could not be kept from going to sleep"), std::string::npos)
        << reporter.notices[0];
}

// Where Windows has no power requests (Wine here), the thread's execution
// state keeps the computer awake instead, and nothing is said.
TEST_F(WindowsUpdateEngineTest, WithoutPowerRequestsTheExecutionStateDoesIt)
{
    Quiet reporter;
    const UpdateResult result = Run(reporter);
    EXPECT_EQ(result.outcome, Outcome::Installed) << result.message;
    EXPECT_TRUE(reporter.notices.empty()) << reporter.notices.front();
}

// The log-off is agreed between the saved settings and the stop: the update
// ends as interrupted before its stop, and nothing on the instrument changes.
TEST_F(WindowsUpdateEngineTest, ALogOffAgreedBeforeTheStopMeansNoStop)
{
    platform::windows::HoldBackEndOfSession();
    const HWND window = platform::windows::EndOfSessionWindow();
    if (window == nullptr && std::getenv("SOLVANE_EXPECT_WINDOWS") == nullptr)
        GTEST_SKIP() << "Wine without a display makes no windows";
    ASSERT_NE(window, nullptr);
    class AsksAtTheSave : public Quiet {
    public:
        explicit AsksAtTheSave(HWND window) : window_(window) {}
        void SettingsSaved(const fs::path&) override
        {
            answer = ::SendMessageW(window_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        }
        LRESULT answer = -1;

    private:
        HWND window_;
    };
    AsksAtTheSave reporter(window);
    const UpdateResult result = Run(reporter);
    EXPECT_EQ(reporter.answer, TRUE) << "refused outside a span, or never asked";
    EXPECT_EQ(result.outcome, Outcome::InterruptedBeforeStop) << result.message;
    EXPECT_TRUE(controller_->WriteControlStates().empty()) << "the instrument was stopped";
    EXPECT_TRUE(controller_->DownloadFrames().empty());
    EXPECT_TRUE(store_.UnfinishedFor(platform::IPv4{controller_->AddressBytes()}).empty())
        << "the backup of an update that changed nothing stays open";
}

}  // namespace
