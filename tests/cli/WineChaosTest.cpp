// The chaos campaign for the Windows command line: fwupdate.exe under Wine,
// with its worker, against the Linux simulator through the failing relay.
// A few seeds: the Linux campaign plays the many.

#include "tests/cli/Chaos.h"
#include "tests/support/WinePrefix.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace solvane;
using namespace solvane::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";
const fs::path kFwupdateExe = fs::path(SOLVANE_WINDOWS_BUILD) / "cli" / "fwupdate.exe";

class ChaosOnWindows : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ChaosOnWindows, NoInstrumentLeftStoppedNoSettingLostNoFailureCalledSuccess)
{
    if (!fs::exists(kFwupdateExe)) {
        // Set to any value, even an empty one, the variable turns a missing build from a skip into
        // a failure.
        if (std::getenv("SOLVANE_REQUIRE_WINDOWS_BUILD") != nullptr)
            FAIL() << "no Windows build in " << SOLVANE_WINDOWS_BUILD << " (cmake --workflow --preset windows)";
        GTEST_SKIP() << "no Windows build in " << SOLVANE_WINDOWS_BUILD;
    }
    WinePrefix prefix({});
    ASSERT_TRUE(prefix.Ready()) << "no Wine prefix could be made: " << prefix.Why();
    const chaos::Plan plan = chaos::PlanFor(GetParam());
    chaos::Run run(plan);
    const chaos::Report report = run.Play([&](const std::vector<std::string>& arguments, chaos::Ms limit) {
        // Wine takes the program to run as its first argument, so the path goes ahead of the run's
        // own.
        std::vector<std::string> all = {kFwupdateExe.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return RunProgram(kWine, all, prefix.Environment(), limit);
    });
    chaos::Record(report);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChaosOnWindows, ::testing::ValuesIn(chaos::Seeds(101, 2)),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             // GoogleTest needs unique names of letters, digits or underscores
                             // here; a parameter of 101 gives seed101.
                             return "seed" + std::to_string(info.param);
                         });

}  // namespace
