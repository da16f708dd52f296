#include "update/UpdateEngine.h"

#include "firmware/ProgressWindow.h"
#include "instrument/Parameters.h"
#include "solvane/BuildSettings.h"
#include "update/Compatibility.h"

#include <array>

namespace solvane::update {

using namespace std::chrono_literals;

namespace {

const char kTextInstalled[] = "The latest version of the Solvane firmware has been successfully installed.";
const char kTextUpdateFailed[] = "Firmware update failed due to unknown error! Please contact Varnel!";
const char kTextSettingsNotRestored[] =
    "The new firmware is installed, but the instrument settings could not be restored! Please contact Varnel!";
const char kTextFailedAndSettingsNotRestored[] =
    "Firmware update failed and the instrument settings could not be restored! Please contact Varnel!";

constexpr int kMaxDownloads = 15;
constexpr int kMaxReconnectTries = 20;
constexpr std::uint32_t kPingTimeoutMs = 1000;

// Copy k (1 to 11) of the parameter record keeps this parameter; -1: nothing.
constexpr std::array<int, 11> kKeptByCopy = {0, -1, 2, 3, 6, 5, 7, 8, 10, 11, 4};

// The write-back, in order: the parameter written, the parameter whose kept
// value it gets, and the progress positions set afterwards.
struct WriteBack {
    std::uint32_t number;
    int keptFrom;
    std::array<int, 2> positions;  // 0: none
};
constexpr WriteBack kWriteBack[] = {
    {0, 0, {0, 0}},   {13, 0, {72, 73}}, {2, 2, {74, 0}}, {3, 3, {75, 0}},   {6, 6, {76, 0}},
    {5, 5, {77, 0}},  {7, 7, {78, 0}},   {8, 8, {79, 0}}, {11, 11, {80, 0}}, {4, 4, {81, 0}},
};

bool IsTarget(float version)
{
    return static_cast<double>(version) == static_cast<double>(kTargetVersion);
}

}  // namespace

UpdateEngine::UpdateEngine(link::DeviceDriver& driver, UpdateSeams seams, UpdateReporter& reporter)
    : driver_(driver), seams_(WithDefaults(std::move(seams))), reporter_(reporter)
{
}

UpdateResult UpdateEngine::Run(const platform::IPv4& b, platform::WindowHandle progressWindow)
{
    platform::Clock& clock = *seams_.clock;
    platform::DrainMessageQueue();
    reporter_.Progress(1);

    // Keep the adjustable parameters: eleven copies, one value each.
    std::array<float, instrument::kParameterCount> kept{};
    for (int copy = 1; copy <= 11; ++copy) {
        const link::DeviceParameters p = driver_.Link().CopyParameters();
        if (const int number = kKeptByCopy[static_cast<std::size_t>(copy - 1)]; number >= 0)
            kept[static_cast<std::size_t>(number)] = instrument::KeptValue(p, *instrument::FindParameter(number));
        reporter_.Progress(copy);
    }
    const float versionBefore = kept[10];
    driver_.Disconnect();
    reporter_.Progress(12);
    for (int i = 0; i < 8; ++i)
        clock.Sleep(200ms);
    firmware::SetProgressWindow(progressWindow);

    auto backWithTarget = [this] {
        return driver_.GetState() > 0 && IsTarget(driver_.Link().CopyParameters().firmwareVersion);
    };
    int attempts = 0;
    bool reached = false;  // the controller answered a download
    for (;;) {
        if (attempts > 0) {
            clock.Sleep(1000ms);
            // The download needs the link closed: an earlier attempt may have
            // left it connected to an instrument that came back wrong.
            if (driver_.GetState() != -1)
                driver_.Disconnect();
        }
        reached |= seams_.download(b[0], b[1], b[2], b[3]).controllerAnswered;
        ++attempts;
        const std::string host = platform::FormatIPv4(b);
        for (int tries = 0; tries < kMaxReconnectTries; ++tries) {
            const bool answered = seams_.ping(host, kPingTimeoutMs);
            if (!answered)
                platform::DrainMessageQueue();
            if (driver_.Connect(b[0], b[1], b[2], b[3]) == -1)
                break;
            // A controller answers pings before its ADS server is up again;
            // without a pause the tries would be spent in milliseconds and
            // the firmware sent again to a controller still starting.
            if (answered)
                clock.Sleep(1000ms);
        }
        // Back running is not enough: the download may not have taken.
        if (backWithTarget() || attempts >= kMaxDownloads)
            break;
        if (IsTarget(driver_.Link().CopyParameters().firmwareVersion))
            break;  // the target version, but not running: downloading again would not help
    }
    const bool installed = backWithTarget();

    // Whenever the instrument is back running, it gets its settings back,
    // after a failed update too.
    const bool backRunning = driver_.GetState() > 0;
    bool restored = false;
    if (backRunning) {
        driver_.Unlock(settings::kServiceAccessCode);
        restored = true;
        auto write = [&](std::uint32_t number, float value) {
            for (int tryCount = 0; tryCount < 3; ++tryCount) {
                if (driver_.SetParameter(number, value) == -1)
                    return;
                clock.Sleep(200ms);
                // A link lost meanwhile (the poll thread gives up after a
                // run of failed reads) would refuse every later write: take
                // it up again, and the unlock that connecting clears.
                if (driver_.GetState() == -1 && driver_.Connect(b[0], b[1], b[2], b[3]) == -1)
                    driver_.Unlock(settings::kServiceAccessCode);
            }
            restored = false;
        };
        for (const WriteBack& w : kWriteBack) {
            write(w.number, kept[static_cast<std::size_t>(w.keptFrom)]);
            for (int position : w.positions)
                if (position != 0)
                    reporter_.Progress(position);
        }
        if (versionBefore < 4.0f)
            write(15, 0.0f);
        driver_.Disconnect();
    }
    if (installed && restored) {
        reporter_.Progress(kProgressEnd);
        return {Outcome::Installed, kTextInstalled};
    }
    reporter_.Progress(0);
    if (installed)
        return {Outcome::InstalledSettingsNotRestored, kTextSettingsNotRestored};
    // The settings may be lost once a download reached the controller (it
    // may have restarted with its factory settings, reachable or not), or
    // when it came back and a write-back failed. One that never answered
    // still holds them.
    if (!restored && (reached || backRunning))
        return {Outcome::FailedSettingsNotRestored, kTextFailedAndSettingsNotRestored};
    return {Outcome::Failed, kTextUpdateFailed};
}

}  // namespace solvane::update
