#include "update/UpdateEngine.h"

#include "firmware/ProgressWindow.h"
#include "instrument/Parameters.h"
#include "platform/Interruptions.h"
#include "platform/NumberText.h"
#include "platform/PrintableText.h"
#include "platform/SingleInstance.h"
#include "platform/StayAwake.h"
#include "update/Compatibility.h"
#include "update/ConnectReason.h"
#include "update/Journal.h"
#include "update/Restore.h"
#include "update/Texts.h"
#include "update/WriteBack.h"

#include <array>
#include <optional>
#include <cstdio>

namespace solvane::update {

using namespace std::chrono_literals;

namespace {

const char kTextInstalled[] = "The latest version of the Solvane firmware has been successfully installed.";
const char kTextUpdateFailed[] = "Firmware update failed due to unknown error! Please contact Varnel!";
const char kTextSettingsNotRestored[] =
    "The new firmware is installed, but the instrument settings could not be restored! Please contact Varnel!";
const char kTextInterruptedBeforeStop[] =
    "Interrupted: the update was not started. Nothing on the Solvane was changed.";
const char kTextFailedAndSettingsNotRestored[] =
    "Firmware update failed and the instrument settings could not be restored! Please contact Varnel!";

constexpr int kMaxDownloads = 15;
constexpr int kMaxReconnectTries = 20;
constexpr std::uint32_t kPingTimeoutMs = 1000;

// Copy k (1 to 11) of the cached parameter record keeps this parameter; -1: nothing.
// Which parameters are kept is the table's to say; this is only the order.
constexpr std::array<int, 11> kKeptByCopy = {0, -1, 2, 3, 6, 5, 7, 8, 10, 11, 4};
static_assert([] {
    for (const instrument::ParameterInfo& row : instrument::kParameterTable) {
        int copies = 0;
        for (const int number : kKeptByCopy)
            copies += number == row.number ? 1 : 0;
        if (copies != (row.kept ? 1 : 0))
            return false;
    }
    return true;
}(), "the copies keep exactly the parameters the table marks as kept, each once");

bool IsTarget(float version)
{
    return static_cast<double>(version) == static_cast<double>(kTargetVersion);
}

// The download's progress window while an update runs: its steps go to the
// reporter as the bar's positions. Cleared again however the update ends.
class DownloadSteps final : public platform::MessageWindow {
public:
    explicit DownloadSteps(UpdateReporter& reporter) : reporter_(reporter) {}
    ~DownloadSteps() { firmware::SetProgressWindow(nullptr); }
    DownloadSteps(const DownloadSteps&) = delete;
    DownloadSteps& operator=(const DownloadSteps&) = delete;

    void PostMessage(int message, std::intptr_t wParam, std::intptr_t /*lParam*/) override
    {
        if (message == platform::WM_UPDATE_PROGRESS)
            reporter_.Progress(DownloadStepPosition(static_cast<int>(wParam)));
    }

private:
    UpdateReporter& reporter_;
};

}  // namespace

std::string UpdateResult::SettingsSavedIn() const
{
    if (!SettingsNotRestored() || files.backup.empty())
        return {};
    return "The settings the Solvane had before the update are saved in " +
           platform::Printable(files.backup.string()) +
           ". When this program next connects to it, it offers to write them back.";
}

UpdateEngine::UpdateEngine(link::DeviceDriver& driver, UpdateSeams seams, UpdateReporter& reporter,
                           const BackupStore* store)
    : driver_(driver), seams_(WithDefaults(std::move(seams))), reporter_(reporter), store_(store)
{
}

namespace {

std::string NotStartedText(const std::string& why)
{
    return "The update was not started: the instrument settings could not be saved first (" +
           platform::Printable(why) + "). Nothing on the Solvane was changed.";
}

}  // namespace

UpdateResult UpdateEngine::Run(const platform::IPv4& address)
{
    platform::Clock& clock = *seams_.clock;
    // The address's text, made once for the lock, the files, the journal and
    // what is said.
    const std::string addressText = platform::FormatIPv4(address);
    // Asked to end already: nothing new starts.
    if (platform::InterruptionHeld()) {
        reporter_.Progress(0);
        return {Outcome::InterruptedBeforeStop, kTextInterruptedBeforeStop, {}, {}, {}};
    }
    // One update of an instrument at a time, whichever program runs it.
    const platform::SingleInstanceLock lock(platform::InstrumentLockNameFor(addressText));
    if (lock.AlreadyExists()) {
        reporter_.Progress(0);
        const bool otherUser = lock.GetHolder() == platform::SingleInstanceLock::Holder::OtherUser;
        return {Outcome::Busy, "The update was not started: " +
                                   (otherUser ? AnotherUsersUpdate(lock, "the Solvane at " + addressText)
                                              : "another update of the Solvane at " + addressText + " is running") +
                                   ".", {}, {}, {}};
    }
    if (!lock.Held()) {
        // Without the lock another update of this instrument could run unseen.
        reporter_.Progress(0);
        return {Outcome::NotStarted, "The update was not started: the lock that keeps two updates of the Solvane at " +
                                         addressText + " apart could not be taken (" + lock.Reason() +
                                         "). Nothing on the Solvane was changed.", {}, {}, {}};
    }
    // Settings an earlier update could not write back go back first: an
    // update on top of them would save the instrument's present (perhaps
    // factory) values as the newest backup.
    if (store_ != nullptr) {
        if (auto pending = GiveBackEarlierSettings(address)) {
            reporter_.Progress(0);
            return std::move(*pending);
        }
    }
    UpdateResult result;
    std::string why;
    if (store_ != nullptr) {
        const auto files = store_->NewUpdateFor(addressText, &why);
        if (!files) {
            reporter_.Progress(0);
            return {Outcome::NotStarted, NotStartedText(why), {}, {}, {}};
        }
        result.files = *files;
    }
    Journal journal = result.files.journal.empty() ? Journal() : Journal(result.files.journal);
    {
        const link::DeviceParameters p = driver_.Link().CopyParameters();
        journal.Line("update of the Solvane at " + addressText + ": firmware " + platform::VersionText(p.firmwareVersion) +
                     ", hardware number " + std::to_string(p.hardwareNumber) + ", state " +
                     std::to_string(driver_.GetState()) + "; target firmware " + platform::VersionText(kTargetVersion));
    }

    clock.Serve();
    reporter_.Progress(1);
    const SettingsBackup kept = KeepSettings(address);
    // Saved before anything on the instrument changes.
    if (store_ != nullptr) {
        if (!BackupStore::Save(result.files.backup, kept, &why)) {
            journal.Line("settings not saved: " + why + "; nothing changed");
            reporter_.Progress(0);
            result.outcome = Outcome::NotStarted;
            result.message = NotStartedText(why);
            return result;
        }
        std::string values;
        for (const auto& [number, value] : kept.values)
            values += " " + std::to_string(number) + "=" + SettingText(number, value);
        journal.Line("settings kept:" + values + "; saved in " + result.files.backup.filename().string());
        reporter_.SettingsSaved(result.files.backup);
    }

    driver_.Disconnect();
    reporter_.Progress(kProgressKept);
    for (int i = 0; i < 8; ++i)
        clock.Sleep(200ms);
    // An interruption held since (one arriving while an earlier span was
    // let go) is carried out here, before anything on the instrument changes.
    if (platform::InterruptionHeld()) {
        journal.Line("interrupted before the stop request; nothing on the Solvane was changed");
        if (store_ != nullptr) {
            SettingsBackup done = kept;
            done.completed = true;
            if (!BackupStore::Save(result.files.backup, done, &why))
                journal.Line("the backup could not be marked completed: " + why);
        }
        reporter_.Progress(0);
        result.outcome = Outcome::InterruptedBeforeStop;
        result.message = kTextInterruptedBeforeStop;
        journal.Line("outcome: " + result.message);
        return result;
    }
    // From the stop request until the controller runs again, has its
    // settings back and the outcome is recorded and reported, an
    // interruption must not end the program.
    result.span = std::make_shared<const platform::CriticalSpan>();
    // The computer kept awake meanwhile, to the end of the write-back.
    const platform::StayAwake awake([&](const std::string& why) { journal.Line(why); reporter_.Notice(why); });
    DownloadSteps steps(reporter_);
    firmware::SetProgressWindow(&steps);
    const bool reached = DownloadUntilBack(address, addressText, journal, result.firmwareAfter);
    const bool installed = driver_.GetState() > 0 && IsTarget(driver_.Link().CopyParameters().firmwareVersion);

    // Whenever the instrument is back running, it gets its settings back,
    // after a failed update too.
    const bool backRunning = driver_.GetState() > 0;
    bool restored = false;
    if (backRunning) {
        restored = WriteKeptSettings(driver_, address, kept.values, kept.firmwareBefore, clock, journal,
                                     [this](int position) { reporter_.Progress(position); });
        driver_.Disconnect();
    }
    if (platform::InterruptionHeld())
        journal.Line("interrupted during the update; the update was finished first");
    if (installed && restored) {
        reporter_.Progress(kProgressEnd);
        result.outcome = Outcome::Installed;
        result.message = kTextInstalled;
    } else {
        reporter_.Progress(0);
        if (installed) {
            result.outcome = Outcome::InstalledSettingsNotRestored;
            result.message = kTextSettingsNotRestored;
        } else if (!restored && (reached || backRunning)) {
            // The settings may be lost once a download reached the controller
            // (it may have restarted with its factory settings, reachable or
            // not), or when it came back and a write-back failed. One that
            // never answered still holds them.
            result.outcome = Outcome::FailedSettingsNotRestored;
            result.message = kTextFailedAndSettingsNotRestored;
        } else {
            result.outcome = Outcome::Failed;
            result.message = kTextUpdateFailed;
        }
    }
    // Nothing is left to give back once every value is confirmed. A download
    // that got no reply proves nothing: the stop request may have been
    // carried out. Such a backup stays open; the next connect closes it
    // without a write when the instrument still holds the same values.
    if (restored && store_ != nullptr) {
        SettingsBackup done = kept;
        done.completed = true;
        if (BackupStore::Save(result.files.backup, done, &why))
            store_->Prune();
        else
            journal.Line("the backup could not be marked completed: " + why);
    }
    journal.Line("outcome: " + result.message);
    return result;
}

std::optional<UpdateResult> UpdateEngine::GiveBackEarlierSettings(const platform::IPv4& requested)
{
    const EarlierSettings earlier = update::GiveBackEarlierSettings(
        driver_, *store_, requested, [this](const std::string& question) { return reporter_.AskRestore(question); },
        *seams_.clock, true);
    const std::optional<Outcome> stop = earlier.StopsUpdate(platform::InterruptionHeld());
    if (!stop)
        return std::nullopt;
    std::string message;
    switch (*stop) {
    case Outcome::Interrupted: message = kTextInterruptedAfterRestore; break;
    case Outcome::Busy: message = "The update was not started: " + earlier.message; break;
    case Outcome::RestoreFailed: message = "The update was not started. " + earlier.message; break;
    default:  // NotStarted: the front-end said no
        message = "The update was not started: " + earlier.message + " Nothing on the Solvane was changed.";
        break;
    }
    // The span, when settings were written, lasts until this is reported.
    return UpdateResult{*stop, std::move(message), {}, {}, earlier.span};
}

SettingsBackup UpdateEngine::KeepSettings(const platform::IPv4& address)
{
    // Eleven copies of the link's one cached parameter record (read when it
    // connected), one value kept from each.
    SettingsBackup kept;
    kept.address = address;
    link::DeviceParameters last{};
    for (int copy = 1; copy <= 11; ++copy) {
        last = driver_.Link().CopyParameters();
        if (const int number = kKeptByCopy[static_cast<std::size_t>(copy - 1)]; number >= 0)
            kept.values[number] =
                instrument::KeptValue(last, *instrument::FindParameter(static_cast<std::uint32_t>(number)));
        reporter_.Progress(copy);
    }
    kept.firmwareBefore = instrument::AsFloat(kept.values[10]);
    kept.values.erase(10);
    // The instrument's number whole: the record keeps its low 16 bits.
    kept.hardwareNumber = driver_.Link().FullHardwareNumber();
    kept.values[4] = kept.hardwareNumber;
    kept.time = TimeStamp();
    return kept;
}

bool UpdateEngine::DownloadUntilBack(const platform::IPv4& address, const std::string& addressText, Journal& journal,
                                     std::optional<float>& firmwareAfter)
{
    platform::Clock& clock = *seams_.clock;
    if (const std::string limitation = seams_.pingLimitation(); !limitation.empty()) {
        journal.Line(limitation);
        reporter_.Notice(limitation);
    }
    int attempts = 0;
    bool reached = false;  // the controller answered a download
    for (;;) {
        if (attempts > 0) {
            clock.Sleep(1000ms);
            // The download needs the link closed: an earlier attempt may have
            // left it connected to an instrument that came back wrong.
            if (driver_.GetState() != link::kNotConnected)
                driver_.Disconnect();
        }
        journal.Line(StopRequestLine(attempts + 1));
        const DownloadResult download = seams_.download(address);
        reached |= download.controllerAnswered;
        ++attempts;
        journal.Line("download " + std::to_string(attempts) + ": result " + std::to_string(download.code) +
                     (download.controllerAnswered ? ", the controller answered" : ", no answer from the controller"));
        for (int tries = 0; tries < kMaxReconnectTries; ++tries) {
            reporter_.Waiting("waiting for the instrument: try " + std::to_string(tries + 1) + " of " +
                              std::to_string(kMaxReconnectTries) + " after download " + std::to_string(attempts) +
                              " of " + std::to_string(kMaxDownloads));
            // This update stopped the controller: one that still reads as
            // stopped lost its run request on the way, and gets it again.
            const std::optional<std::uint16_t> runState = seams_.runState(address);
            std::string started;
            if (runState && *runState != ads::kAdsStateRun)
                started = seams_.startController(address) ? ", stopped: run requested again, runs"
                                                    : ", stopped: run requested again, still not running";
            const auto tryStart = clock.Now();
            const bool answered = seams_.ping(addressText, kPingTimeoutMs);
            if (!answered)
                clock.Serve();
            const bool connected = driver_.Connect(address) == link::kSucceeded;
            journal.Line("reconnect try " + std::to_string(tries + 1) + started + ": ping " +
                         (answered ? "answered" : "not answered") + ", " +
                         (connected ? "connected, state " + std::to_string(driver_.GetState()) + ", firmware " +
                                          platform::VersionText(driver_.Link().CopyParameters().firmwareVersion)
                                    : "not connected (" + ConnectReason(driver_.LastConnect(), address) + ")"));
            if (connected) {
                firmwareAfter = driver_.Link().CopyParameters().firmwareVersion;
                break;
            }
            // A controller answers pings before its ADS server is up again;
            // without a pause the tries would be spent in milliseconds and
            // the firmware sent again to a controller still starting. A ping
            // that came back at once without an answer (one that could not
            // be sent) is no reason to hurry either.
            if (answered)
                clock.Sleep(1000ms);
            else if (const auto waited = clock.Now() - tryStart; waited < std::chrono::milliseconds(kPingTimeoutMs))
                clock.Sleep(std::chrono::milliseconds(kPingTimeoutMs) - waited);
        }
        reporter_.Waiting({});
        // Back running is not enough: the download may not have taken. Back
        // with the target, running or not, another download would not help.
        if (IsTarget(driver_.Link().CopyParameters().firmwareVersion) || attempts >= kMaxDownloads)
            return reached;
    }
}

}  // namespace solvane::update
