#pragma once
// The firmware update of one connected instrument, knowing no widgets: keep
// the adjustable parameters, close the link, download the firmware, wait for
// the controller to come back, reconnect and write the kept values back.
// It runs on the user-interface thread and keeps the window alive by
// draining the message queue; what it does shows through a reporter.

#include "link/DeviceDriver.h"
#include "platform/HostAddress.h"
#include "platform/WindowMessages.h"
#include "update/BackupStore.h"
#include "update/Journal.h"
#include "update/UpdateSeams.h"

#include <string>

namespace solvane::update {

// The progress bar runs from 0 to this.
inline constexpr int kProgressEnd = 82;

class UpdateReporter {
public:
    virtual ~UpdateReporter() = default;
    // 1 to 12 keeping, 72 to 82 restoring, 0 on failure; the download's
    // steps reach the progress window as WM_UPDATE_PROGRESS (step + 12).
    virtual void Progress(int position) = 0;
};

enum class Outcome : std::uint8_t {
    Installed,                     // the new firmware runs with every kept setting
    Failed,                        // not installed; the instrument lost no setting
    InstalledSettingsNotRestored,  // the new firmware runs, a setting is not back
    FailedSettingsNotRestored,     // not installed, and the settings may be lost
    NotStarted,                    // the settings could not be saved, or the lock not taken: nothing was changed
    Busy,                          // another update of this instrument is running
};

struct UpdateResult {
    Outcome outcome = Outcome::Failed;
    // What the engineer is told.
    std::string message;
    // The settings backup and the journal of this update (empty without files).
    UpdateFiles files;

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

    // The download's steps go to progressWindow.
    UpdateResult Run(const platform::IPv4& address, platform::WindowHandle progressWindow);

private:
    // The kept values, with the instrument's identity, as the backup holds them.
    SettingsBackup KeepSettings(const platform::IPv4& address);
    // Downloads until the instrument is back with the target, or the attempts
    // are spent; whether the controller ever answered a download.
    bool DownloadUntilBack(const platform::IPv4& address, Journal& journal);

    link::DeviceDriver& driver_;
    UpdateSeams seams_;
    UpdateReporter& reporter_;
    const BackupStore* store_;
};

}  // namespace solvane::update
