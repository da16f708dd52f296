// The chaos campaign for the command line on Linux: a bounded set of seeds
// in the suite, each its own test; scripts/chaos-soak.sh plays any number
// of them and tabulates what happened.

#include "tests/cli/Chaos.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>


using namespace solvane;
using namespace solvane::test;

namespace {

class Chaos : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Chaos, NoInstrumentLeftStoppedNoSettingLostNoFailureCalledSuccess)
{
    const chaos::Plan plan = chaos::PlanFor(GetParam());
    chaos::Run run(plan);
    TempDir home;
    const EnvironmentChanges env{{"XDG_DATA_HOME", home.FilePath("data")},
                                 {"XDG_RUNTIME_DIR", home.Path().string()},
                                 {"DISPLAY", std::nullopt},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"QT_QPA_PLATFORM", std::nullopt}};
    const chaos::Report report = run.Play([&](const std::vector<std::string>& arguments, chaos::Ms limit) {
        return RunProgram(SOLVANE_FWUPDATE, arguments, env, limit);
    });
    chaos::Record(report);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Chaos, ::testing::ValuesIn(chaos::Seeds(1, 8)),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

}  // namespace
