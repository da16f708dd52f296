#pragma once
// Writing the settings of an unfinished earlier update back to the
// instrument: finding the backup to offer when a front-end connects, and
// writing it with the same confirmed-write rules as the update's own
// write-back. A damaged backup, or one of another instrument, is refused and
// never written.

#include "link/DeviceDriver.h"
#include "platform/Clock.h"
#include "platform/Interruptions.h"
#include "platform/SingleInstance.h"
#include "update/BackupStore.h"
#include "update/UpdateEngine.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace solvane::update {

struct RestoreOffer {
    // The newest usable unfinished backup of this instrument.
    std::optional<BackupStore::Found> backup;
    // Why other saved settings for this address are not used, one text each.
    std::vector<std::string> refusals;
};

// Matches by the address the link is connected to and by the hardware
// number: the backup's own, or any when the instrument reports one that no
// instrument has (a reset one reports 0; parameter 4 is among the settings
// written back). Only a backup that is believed (Implausible) is offered;
// one that is not is refused with the reason, kept, and never written.
RestoreOffer FindRestoreOffer(const BackupStore& store, const platform::IPv4& address, std::int32_t hardwareNumber);

// The same, for the instrument as just read: a backup whose values the
// instrument already holds is marked completed instead of offered, so that
// those values are never offered later over ones changed since. The caller
// holds the instrument's lock (platform::InstrumentLockName): without it, the
// backup could be that of an update under way.
RestoreOffer FindRestoreOffer(const BackupStore& store, const platform::IPv4& address,
                              const instrument::DeviceParameters& current);
// The same with the instrument's hardware number in all its 32 bits
// (link::DeviceLink::FullHardwareNumber), as the backup is matched by.
RestoreOffer FindRestoreOffer(const BackupStore& store, const platform::IPv4& address,
                              const instrument::DeviceParameters& current, std::int32_t fullHardwareNumber);

// The journal of an update of the backup's instrument recorded in the store
// after the backup was taken, when there is one: its values may have been
// changed since. Updates by other users are in their own folders.
std::optional<std::filesystem::path> NewerUpdate(const BackupStore& store, const BackupStore::Found& backup);

// The question a front-end asks before it writes: the backup's time, file
// and instrument, every value that would be written, both hardware numbers
// when the instrument's is not the backup's, and that the backup is older
// than the last update recorded, when it is.
std::string RestoreQuestion(const BackupStore::Found& backup, std::int32_t instrumentHardwareNumber,
                            const std::optional<std::filesystem::path>& newerUpdate = std::nullopt);

// "another user of this computer (name) is updating " + instrument: what is
// said when another user's program holds the instrument's lock.
std::string AnotherUsersUpdate(const platform::SingleInstanceLock& lock, const std::string& instrument);

struct RestoreResult {
    bool restored = false;
    std::string message;
    // Held from the first write until the caller has reported the outcome;
    // empty when nothing was written.
    platform::HeldSpan span;
    // Another program holds the instrument's lock, or it could not be taken.
    bool lockRefused = false;
};

// Loads and checks the file again, writes its values to the connected
// instrument, and marks it completed when every value was confirmed, or
// at once, writing nothing, when the instrument already holds them.
RestoreResult RestoreSettings(link::DeviceDriver& driver, const platform::IPv4& address,
                              const std::filesystem::path& file, platform::Clock& clock);

// The restore policy, the same for every front-end and for the update
// itself: settings an unfinished earlier update of the connected instrument
// saved are written back when ask says yes (a front-end that cannot ask
// says no). No update may start while they are not back. Without lockHeld,
// the instrument's lock is taken for all of it, or nothing is looked at.
struct EarlierSettings {
    enum class State : std::uint8_t {
        None,      // nothing of this instrument waits to be given back
        Restored,  // written back and confirmed; the backup is completed
        Declined,  // not written: the update must not start
        Failed,    // not every value confirmed: the update must not start
        Busy,      // the instrument's lock is another program's (or could not be taken): nothing looked at
    };
    State state = State::None;
    std::filesystem::path file;          // the backup concerned
    std::string message;                 // what the restore said
    std::vector<std::string> refusals;   // saved settings not used, and why
    // Held while settings are written back, until the front-end has
    // reported the outcome (then it lets it go).
    platform::HeldSpan span;

    // What comes next, the same for every front-end and for the update
    // itself: none when the update may go on (nothing waited, or it is
    // back), otherwise the outcome that ends it before it starts. Once they
    // are back, an interruption held meanwhile (interrupted) ends it too:
    // nothing new starts.
    std::optional<Outcome> StopsUpdate(bool interrupted) const;
};
EarlierSettings GiveBackEarlierSettings(link::DeviceDriver& driver, const BackupStore& store,
                                        const platform::IPv4& requested,
                                        const std::function<bool(const std::string& question)>& ask,
                                        platform::Clock& clock, bool lockHeld = false);

// A controller found stopped is started again only when an unfinished
// update of it on record stopped it (its backup open, its journal telling of
// the stop request) and no other program holds its lock: then its run
// request goes as the update's own does, confirmed. True once it runs.
bool StartWhatAnUpdateLeftStopped(const BackupStore& store, const platform::IPv4& address, platform::Clock& clock);

// The same for a caller that holds the instrument's lock already (the update).
RestoreResult RestoreSettingsUnderLock(link::DeviceDriver& driver, const platform::IPv4& address,
                                       const std::filesystem::path& file, platform::Clock& clock);

}  // namespace solvane::update
