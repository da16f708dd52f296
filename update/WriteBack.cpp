#include "update/WriteBack.h"

#include "instrument/Parameters.h"
#include "solvane/BuildSettings.h"
#include "update/SettingsBackup.h"

#include <array>

namespace solvane::update {

using namespace std::chrono_literals;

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

namespace {

// Parameter 15 came with firmware 4.0; before that it must start at 0.
bool ResetsParameter15(float firmwareBefore)
{
    return firmwareBefore < 4.0f;
}

}  // namespace

namespace {

// Every kept value in its own parameter, and with derived also what the
// write-back sets from them (13, and 15 below firmware 4.0).
bool Holds(const instrument::DeviceParameters& record, const KeptSettings& kept, float firmwareBefore, bool derived)
{
    auto holds = [&](std::uint32_t number, double value) {
        const instrument::ParameterInfo* row = instrument::FindParameter(number);
        return row != nullptr && !row->readOnly && instrument::SameAsRecord(record, *row, value);
    };
    for (const auto& [number, value] : kept)
        if (!holds(static_cast<std::uint32_t>(number), value))
            return false;
    if (!derived)
        return true;
    for (const Step& step : kSteps)
        if (const auto it = kept.find(step.keptFrom); it != kept.end() && !holds(step.number, it->second))
            return false;
    return !ResetsParameter15(firmwareBefore) || holds(15, 0.0);
}

}  // namespace

KeptSettings WrittenBack(const KeptSettings& kept, float firmwareBefore)
{
    KeptSettings written;
    for (const Step& step : kSteps)
        if (const auto it = kept.find(step.keptFrom); it != kept.end())
            written[static_cast<int>(step.number)] = it->second;
    if (ResetsParameter15(firmwareBefore))
        written[15] = 0.0;
    return written;
}

bool HoldsKeptSettings(const instrument::DeviceParameters& record, const KeptSettings& kept, float firmwareBefore)
{
    // An instrument that runs another firmware than the one kept before was
    // updated, and its write-back owes the derived values too; one the
    // update never reached still has its own.
    const bool updated = record.firmwareVersion != firmwareBefore;
    return Holds(record, kept, firmwareBefore, updated);
}

bool WriteKeptSettings(link::DeviceDriver& driver, const platform::IPv4& b, const KeptSettings& kept,
                       float firmwareBefore, platform::Clock& clock, Journal& journal,
                       const std::function<void(int)>& progress)
{
    driver.Unlock(settings::kServiceAccessCode);
    bool allConfirmed = true;
    auto write = [&](std::uint32_t number, double value) {
        const std::string what =
            "write parameter " + std::to_string(number) + " = " + SettingText(static_cast<int>(number), value);
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            const link::WriteResult written = driver.WriteParameter(number, value);
            if (written.Holds()) {
                journal.Line(what + ": confirmed");
                return;
            }
            // The instrument said no: asking again gets the same answer.
            if (written.outcome == link::WriteOutcome::Refused) {
                journal.Line(what + ": refused by the Solvane (result " + std::to_string(written.result) + ")");
                break;
            }
            journal.Line(what + ": not confirmed (try " + std::to_string(attempt) + " of " + std::to_string(kTries) +
                         ")");
            clock.Sleep(200ms);
            // A link lost meanwhile (the poll thread gives up after a run of
            // failed reads) would refuse every later write: take it up
            // again, and the unlock that connecting clears.
            if (driver.GetState() == link::kNotConnected && driver.Connect(b) == link::kSucceeded) {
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
    if (ResetsParameter15(firmwareBefore))
        write(15, 0.0);
    if (!allConfirmed)
        return false;
    // Confirmed is what the controller answered; held is what it reads back.
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        if (driver.Link().ReadAllParameters()) {
            const bool held = Holds(driver.Link().CopyParameters(), kept, firmwareBefore, true);
            journal.Line(held ? std::string("read back: the Solvane holds every value written")
                              : std::string("read back: the Solvane does not hold every value written"));
            return held;
        }
        journal.Line("read back: the parameters could not be read (try " + std::to_string(attempt) + " of " +
                     std::to_string(kTries) + ")");
        clock.Sleep(200ms);
        if (driver.GetState() == link::kNotConnected && driver.Connect(b) == link::kSucceeded)
            journal.Line("link taken up again");
    }
    return false;
}

}  // namespace solvane::update
