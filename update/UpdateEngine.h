#pragma once
// The firmware update of one connected instrument, knowing no widgets: keep
// the adjustable parameters, close the link, download the firmware, wait for
// the controller to come back, reconnect and write the kept values back.
// It runs on the caller's thread: every pause, and serving the user at its
// fixed points, goes through the clock of its seams, and what it does shows
// through a reporter; the front-end gives both.

#include "link/DeviceDriver.h"
#include "platform/HostAddress.h"
#include "platform/Interruptions.h"
#include "update/BackupStore.h"
#include "update/Journal.h"
#include "update/UpdateSeams.h"

#include <optional>
#include <string>

namespace solvane::update {

// The progress bar runs from 0 to this.
inline constexpr int kProgressEnd = 82;
// Where the bar stands once the settings are kept and the link is closed;
// the download's steps follow on from here.
inline constexpr int kProgressKept = 12;

// The bar's position for a step of the download (as the firmware download
// reports it to its progress window).
constexpr int DownloadStepPosition(int step)
{
    return kProgressKept + step;
}

class UpdateReporter {
public:
    virtual ~UpdateReporter() = default;
    // Where the bar stands: 1 to 12 keeping, 13 to 72 the download's steps
    // (DownloadStepPosition), 72 to 82 restoring, 0 on failure. A front-end
    // sets its bar to it as it is.
    virtual void Progress(int position) = 0;
    // The kept settings are saved in this file, before anything changes.
    virtual void SettingsSaved(const std::filesystem::path& /*backup*/) {}
    // What the update waits for while it waits ("waiting for the instrument:
    // try 3 of 20 after download 1 of 15"); empty once it no longer does.
    virtual void Waiting(const std::string& /*what*/) {}
    // Whether settings that an earlier update could not write back are to be
    // written back now (the question says which); without them written
    // back, no update starts. A front-end that cannot ask says no.
    virtual bool AskRestore(const std::string& /*question*/) { return false; }
    // Something the engineer should know while the update goes on, said
    // once (the computer could not be kept awake; pings cannot be sent).
    virtual void Notice(const std::string& /*text*/) {}
};

enum class Outcome : std::uint8_t {
    Installed,                     // the new firmware runs with every kept setting
    Failed,                        // not installed; the settings were written back, or no download was answered
                                   // (the stop may still have been carried out: the backup stays open)
    InstalledSettingsNotRestored,  // the new firmware runs, a setting is not back
    FailedSettingsNotRestored,     // not installed, and the settings may be lost
    NotStarted,                    // the settings could not be saved, or the lock not taken: nothing was changed
    Busy,                          // another update of this instrument is running
    RestoreFailed,                 // earlier settings to give back first could not all be written
    Interrupted,                   // earlier settings were given back while an interruption was held: no update
    InterruptedBeforeStop,         // an interruption held before the stop request: nothing was changed
};

struct UpdateResult {
    Outcome outcome = Outcome::Failed;
    // What the engineer is told.
    std::string message;
    // The settings backup and the journal of this update (empty without files).
    UpdateFiles files;
    // The firmware version the instrument reported when it was last reached
    // after a download; none when it never was.
    std::optional<float> firmwareAfter;
    // Once the instrument was asked to stop (or earlier settings were
    // written), interruptions are held until the front-end has reported
    // this result; it lets the span go then (Reported).
    platform::HeldSpan span;

    void Reported() { span.reset(); }

    bool SettingsNotRestored() const
    {
        return outcome == Outcome::InstalledSettingsNotRestored || outcome == Outcome::FailedSettingsNotRestored;
    }
    // Where the settings wait to be written back, when they do.
    std::string SettingsSavedIn() const;
};

class UpdateEngine {
public:
    // The facade must be connected to an instrument the compatibility
    // decision accepted. With a store, the kept settings are saved there
    // before anything changes, and the update keeps a journal beside them.
    UpdateEngine(link::DeviceDriver& driver, UpdateSeams seams, UpdateReporter& reporter,
                 const BackupStore* store = nullptr);

    UpdateResult Run(const platform::IPv4& address);

private:
    // Writes back the settings of an unfinished earlier update of this
    // instrument, as its front-end agrees; what stops the update when they
    // are not all back.
    std::optional<UpdateResult> GiveBackEarlierSettings(const platform::IPv4& requested);
    // The kept values, with the instrument's identity, as the backup holds them.
    SettingsBackup KeepSettings(const platform::IPv4& address);
    // Downloads until the instrument is back with the target, or the attempts
    // are spent; whether the controller ever answered a download.
    bool DownloadUntilBack(const platform::IPv4& address, const std::string& addressText, Journal& journal,
                           std::optional<float>& firmwareAfter);

    link::DeviceDriver& driver_;
    UpdateSeams seams_;
    UpdateReporter& reporter_;
    const BackupStore* store_;
};

}  // namespace solvane::update
