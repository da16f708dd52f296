#include "update/WriteBack.h"

#include "instrument/Parameters.h"
#include "solvane/BuildSettings.h"
#include "update/SettingsBackup.h"

#include <array>

namespace solvane::update {

using namespace std::chrono_literals;

std::string InstrumentLockName(const platform::IPv4& address)
{
    return "solvane-fwupdate-" + platform::FormatIPv4(address);
}

namespace {

// In order: the parameter written, the parameter whose kept value it gets,
// and the progress positions set afterwards.
struct Step {
    std::uint32_t number;
    int keptFrom;
    std::array<int, 2> positions;  // 0: none
};
constexpr Step kSteps[] = {
    {0, 0, {0, 0}},  {13, 0, {72, 73}}, {2, 2, {74, 0}}, {3, 3, {75, 0}},   {6, 6, {76, 0}},
    {5, 5, {77, 0}}, {7, 7, {78, 0}},   {8, 8, {79, 0}}, {11, 11, {80, 0}}, {4, 4, {81, 0}},
};
constexpr int kTries = 3;

}  // namespace

bool HoldsKeptSettings(const instrument::DeviceParameters& record, const KeptSettings& kept)
{
    for (const auto& [number, value] : kept) {
        const instrument::ParameterInfo* row = instrument::FindParameter(static_cast<std::uint32_t>(number));
        if (row == nullptr || row->readOnly || !instrument::SameAsRecord(record, *row, value))
            return false;
    }
    return true;
}

bool WriteKeptSettings(link::DeviceDriver& driver, const platform::IPv4& b, const KeptSettings& kept,
                       float firmwareBefore, platform::Clock& clock, Journal& journal,
                       const std::function<void(int)>& progress)
{
    driver.Unlock(settings::kServiceAccessCode);
    bool allConfirmed = true;
    auto write = [&](std::uint32_t number, double value) {
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            if (driver.SetParameter(number, value) == -1) {
                journal.Line("write parameter " + std::to_string(number) + " = " + SettingText(static_cast<int>(number), value) + ": confirmed");
                return;
            }
            journal.Line("write parameter " + std::to_string(number) + " = " + SettingText(static_cast<int>(number), value) +
                         ": not confirmed (try " + std::to_string(attempt) + " of " + std::to_string(kTries) + ")");
            clock.Sleep(200ms);
            // A link lost meanwhile (the poll thread gives up after a run of
            // failed reads) would refuse every later write: take it up
            // again, and the unlock that connecting clears.
            if (driver.GetState() == -1 && driver.Connect(b) == -1) {
                journal.Line("link taken up again");
                driver.Unlock(settings::kServiceAccessCode);
            }
        }
        allConfirmed = false;
    };
    for (const Step& step : kSteps) {
        const auto it = kept.find(step.keptFrom);
        if (it != kept.end())
            write(step.number, it->second);
        for (int position : step.positions)
            if (position != 0 && progress)
                progress(position);
    }
    // Parameter 15 came with firmware 4.0; before that it must start at 0.
    if (firmwareBefore < 4.0f)
        write(15, 0.0);
    return allConfirmed;
}

}  // namespace solvane::update
