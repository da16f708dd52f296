/*
 * Finds the settings an unfinished update left in a backup and writes them back to their
 * instrument. Find sorts an address's open backups into refused ones, ones closed because the
 * instrument already holds the values, and one to offer. GiveBackEarlierSettings asks about that
 * one and hands it to RestoreSettingsUnderLock, which loads and tests the file again. Closing or
 * writing needs the instrument's lock, taken here or held by the caller. A backup is marked
 * completed only once the instrument holds its values, so a failed restore can be offered again.
 */
#include "update/Restore.h"

#include "firmware/RunState.h"
#include "platform/NumberText.h"
#include "platform/PrintableText.h"
#include "platform/Interruptions.h"
#include "platform/SingleInstance.h"
#include "update/BackupCheck.h"
#include "update/Compatibility.h"
#include "update/Journal.h"
#include "update/WriteBack.h"

#include <cstdio>
#include <optional>

namespace solvane::update {

namespace {

// A file's name as text to show: it comes from the environment and the
// folder, not from this program.
std::string Shown(const std::filesystem::path& file)
{
    return platform::Printable(file.string());
}

// The reason is passed without its full stop, which is added here; it may quote the file, so it is
// made printable too.
std::string NotUsed(const std::filesystem::path& file, const std::string& why)
{
    return "The saved settings in " + Shown(file) + " are not used: " + platform::Printable(why) + ".";
}

// Why a file that is no backup is refused.
std::string Damaged(const ParsedBackup& parsed)
{
    // A file that could not be read has shown nothing of its content, so it is not called damaged.
    return parsed.unreadable ? parsed.error : "the file is damaged (" + parsed.error + ")";
}

// Why this backup may not be written to the instrument; empty when it may.
std::string Mismatch(const SettingsBackup& backup, const platform::IPv4& address, std::int32_t hardwareNumber)
{
    // Whose settings they are is asked first, so another instrument's backup is refused for that
    // and not for odd values.
    if (std::string why = NotTheInstruments(backup, address, hardwareNumber); !why.empty())
        return why;
    if (const std::string why = Implausible(backup); !why.empty())
        return "they are not believed: " + why;
    return {};
}

}  // namespace

namespace {

// Closes a backup the instrument already holds the values of; true when done.
bool CloseAsHeld(const BackupStore::Found& found, const platform::IPv4& address)
{
    // Works on a copy: when the save fails, the backup found is unchanged and Find goes on to test
    // and offer it.
    SettingsBackup done = *found.parsed.backup;
    done.completed = true;
    std::string why;
    std::filesystem::path journalFile = found.file;
    // The journal has the backup's name with .log and is opened for appending, so this line
    // continues that update's own record.
    Journal journal(journalFile.replace_extension(".log"));
    if (!BackupStore::Save(found.file, done, &why)) {
        journal.Line("the backup could not be marked completed: " + why);
        return false;
    }
    journal.Line("the Solvane at " + platform::FormatIPv4(address) +
                 " holds the saved settings: nothing written, the backup is completed");
    return true;
}

RestoreOffer Find(const BackupStore& store, const platform::IPv4& address, std::int32_t hardwareNumber,
                  const instrument::DeviceParameters* current)
{
    RestoreOffer offer;
    if (const std::string why = store.FolderProblem(); !why.empty())
        offer.refusals.push_back("No saved settings are looked at: " + why + ".");
    for (BackupStore::Found& found : store.UnfinishedFor(address)) {
        if (!found.parsed.backup) {
            offer.refusals.push_back(NotUsed(found.file, Damaged(found.parsed)));
            continue;
        }
        const SettingsBackup& b = *found.parsed.backup;
        // Tested before the values are compared: another instrument may hold the same settings,
        // and that must not close this backup.
        if (const std::string why = NotTheInstruments(b, address, hardwareNumber); !why.empty()) {
            offer.refusals.push_back(NotUsed(found.file, why));
            continue;
        }
        // Nothing is written when the instrument holds every value already,
        // believable or not: they are its own.
        if (current != nullptr && HoldsKeptSettings(*current, b.values, b.firmwareBefore) &&
            CloseAsHeld(found, address))
            continue;
        if (const std::string why = Mismatch(b, address, hardwareNumber); !why.empty()) {
            offer.refusals.push_back(NotUsed(found.file, why));
            continue;
        }
        // The first that passes is the one offered. The loop still goes on, so later backups are
        // closed or refused as they deserve; one that would pass too simply stays open.
        if (!offer.backup)
            offer.backup = std::move(found);
    }
    return offer;
}

}  // namespace

// Without current values no backup can be found held, so this form closes none and writes no
// journal line.
RestoreOffer FindRestoreOffer(const BackupStore& store, const platform::IPv4& address, std::int32_t hardwareNumber)
{
    return Find(store, address, hardwareNumber, nullptr);
}

RestoreOffer FindRestoreOffer(const BackupStore& store, const platform::IPv4& address,
                              const instrument::DeviceParameters& current)
{
    return Find(store, address, current.hardwareNumber, &current);
}

// Takes the hardware number apart from the parameters, as GiveBackEarlierSettings has the link's
// full one. Like the form above it may close backups, so the lock must be held.
RestoreOffer FindRestoreOffer(const BackupStore& store, const platform::IPv4& address,
                              const instrument::DeviceParameters& current, std::int32_t fullHardwareNumber)
{
    return Find(store, address, fullHardwareNumber, &current);
}

std::optional<std::filesystem::path> NewerUpdate(const BackupStore& store, const BackupStore::Found& found)
{
    std::filesystem::path own = found.file;
    own.replace_extension(".log");
    const std::optional<std::filesystem::path> last = store.LastJournalFor(found.parsed.backup->address);
    // The last journal may be this backup's own, which is no newer update.
    if (last && *last != own && NewerFirst(*last, own))
        return last;
    return std::nullopt;
}

std::string RestoreQuestion(const BackupStore::Found& found, std::int32_t instrumentHardwareNumber,
                            const std::optional<std::filesystem::path>& newerUpdate)
{
    const SettingsBackup& b = *found.parsed.backup;
    std::string reset;
    // The wording fits only once another instrument's number has been ruled out, as Find does
    // through NotTheInstruments. With 3712 saved, a reported 0 adds this paragraph and a reported
    // 3712 leaves it out.
    if (instrumentHardwareNumber != b.hardwareNumber)
        reset = "\n\nThe Solvane now reports hardware number " + std::to_string(instrumentHardwareNumber) +
                ", which no instrument has: it was probably reset. The saved settings are those of hardware number " +
                std::to_string(b.hardwareNumber) + ", and give it back its own.";
    std::string older;
    if (newerUpdate)
        older = "\n\nThey are older than the last update of this Solvane recorded here (" +
                Shown(newerUpdate->filename()) +
                "): what was set on it since would be overwritten. (Updates by other users of this computer are "
                "recorded in their own folders.)";
    std::string values;
    for (const auto& [number, value] : WrittenBack(b.values, b.firmwareBefore))
        values += "\n  parameter " + std::to_string(number) + ": " + SettingText(number, value);
    return "An earlier update of this Solvane did not finish. The settings it had before (firmware " +
           platform::VersionText(b.firmwareBefore) + ", saved " + platform::Printable(b.time) + ") are kept in " +
           Shown(found.file) + "." + reset + older + "\n\nWritten back to the Solvane at " +
           platform::FormatIPv4(b.address) + " (hardware number " + std::to_string(b.hardwareNumber) +
           ") would be:" + values + "\n\nWrite them back to the instrument now?";
}

std::string AnotherUsersUpdate(const platform::SingleInstanceLock& lock, const std::string& instrument)
{
    const std::string who = lock.HolderName().empty() ? std::string() : " (" + lock.HolderName() + ")";
    return "another user of this computer" + who + " is updating " + instrument;
}

namespace {

// What a front-end says when the lock of the instrument is not this program's.
std::string LockRefusal(const platform::SingleInstanceLock& lock)
{
    // From the most that is known to the least: held by another user, held by someone, or not to
    // be had at all, where only the lock's own reason can be given.
    if (lock.AlreadyExists() && lock.GetHolder() == platform::SingleInstanceLock::Holder::OtherUser)
        return AnotherUsersUpdate(lock, "this Solvane") + ".";
    if (lock.AlreadyExists())
        return "another update of this Solvane is under way.";
    return "the lock that keeps two updates of this Solvane apart could not be taken (" + lock.Reason() + ").";
}

}  // namespace

RestoreResult RestoreSettings(link::DeviceDriver& driver, const platform::IPv4& address,
                              const std::filesystem::path& file, platform::Clock& clock)
{
    const platform::SingleInstanceLock lock(platform::InstrumentLockName(address));
    if (!lock.Held())
        return {false, "The saved settings were not written: " + LockRefusal(lock), {}, true};
    return RestoreSettingsUnderLock(driver, address, file, clock);
}

RestoreResult RestoreSettingsUnderLock(link::DeviceDriver& driver, const platform::IPv4& address,
                                       const std::filesystem::path& file, platform::Clock& clock)
{
    // Loaded afresh, whatever the caller read before: time may have passed while a question was
    // open.
    const ParsedBackup parsed = BackupStore::Load(file);
    if (!parsed.backup)
        return {false, NotUsed(file, Damaged(parsed)), {}, false};
    const SettingsBackup& backup = *parsed.backup;
    // Tested against what the link reports now, and before the journal is opened, so a refused
    // file gets no line there.
    if (const std::string why = Mismatch(backup, address, driver.Link().FullHardwareNumber()); !why.empty())
        return {false, NotUsed(file, why), {}, false};

    std::filesystem::path journalFile = file;
    Journal journal(journalFile.replace_extension(".log"));
    journal.Line("restore of the settings saved at \"" + backup.time + "\" to the Solvane at " +
                 platform::FormatIPv4(address));
    // Nothing is left to give back: the backup is closed.
    auto complete = [&] {
        SettingsBackup done = backup;
        done.completed = true;
        std::string why;
        if (!BackupStore::Save(file, done, &why))
            journal.Line("the backup could not be marked completed: " + why);
    };
    // Also the way out when an earlier restore wrote every value but could not mark the backup:
    // the next try writes nothing and only closes it.
    if (HoldsKeptSettings(driver.Link().CopyParameters(), backup.values, backup.firmwareBefore)) {
        complete();
        journal.Line("restore: the Solvane holds every saved value, nothing written");
        return {true, "The Solvane already holds the saved settings; nothing was written.", {}, false};
    }
    // Half the settings written back is worse than none or all; and once
    // they are, the backup is closed and the outcome reported before an
    // interruption may end the program (the caller lets the span go).
    RestoreResult result;
    // Goes back with the result whether or not the values were confirmed, and lasts until its last
    // holder drops it.
    result.span = std::make_shared<const platform::CriticalSpan>();
    const bool confirmed =
        WriteKeptSettings(driver, address, backup.values, backup.firmwareBefore, clock, journal);
    // Leaves before complete(), so the backup stays open and can be offered again.
    if (!confirmed) {
        journal.Line("restore: not every value was confirmed");
        result.message = "Not every saved setting could be written back to the Solvane. They stay saved in " +
                         Shown(file) + "; please contact Varnel!";
        return result;
    }
    // A failed save is only journalled: the values are on the instrument, so the restore still
    // counts as done.
    complete();
    journal.Line("restore: every value confirmed");
    if (platform::InterruptionHeld())
        journal.Line("interrupted during the restore; the restore was finished first");
    result.restored = true;
    result.message = "The saved settings were written back to the Solvane.";
    return result;
}

// True only when a run was requested and confirmed. A lock not held, no stop on record and an
// unconfirmed start all give false.
bool StartWhatAnUpdateLeftStopped(const BackupStore& store, const platform::IPv4& address, platform::Clock& clock)
{
    // An update under way holds the lock, and its stop is its own.
    const platform::SingleInstanceLock lock(InstrumentLockName(address));
    if (!lock.Held())
        return false;
    for (const BackupStore::Found& found : store.UnfinishedFor(address)) {
        std::filesystem::path journalFile = found.file;
        journalFile.replace_extension(".log");
        // Without that line in its journal, nothing shows that this update stopped the controller,
        // so it gives no ground to start it.
        if (!RecordsStopRequest(journalFile))
            continue;
        Journal journal(journalFile);
        const bool running = firmware::StartController(address, clock) == firmware::RunConfirmation::Running;
        journal.Line("the Solvane at " + platform::FormatIPv4(address) +
                     " was found stopped, as this update left it: run requested, " +
                     (running ? "it runs" : "it does not run"));
        // One attempt is made: the remaining backups are not tried, even when the start failed.
        return running;
    }
    return false;
}

std::optional<Outcome> EarlierSettings::StopsUpdate(bool interrupted) const
{
    // Nothing returned means the new update may go ahead.
    switch (state) {
    case State::None: return std::nullopt;
    // An interrupted restore that still finished ends in status 13 through ExitStatusOfOutcome,
    // against 7 for Failed and 8 for Declined or Busy.
    case State::Restored: return interrupted ? std::optional(Outcome::Interrupted) : std::nullopt;
    case State::Declined: return Outcome::NotStarted;
    case State::Failed: return Outcome::RestoreFailed;
    case State::Busy: return Outcome::Busy;
    }
    // A state outside the cases stops the update too.
    return Outcome::NotStarted;
}

EarlierSettings GiveBackEarlierSettings(link::DeviceDriver& driver, const BackupStore& store,
                                        const platform::IPv4& requested,
                                        const std::function<bool(const std::string& question)>& ask,
                                        platform::Clock& clock, bool lockHeld)
{
    // The instrument the link really reached, and what it now says it is.
    const platform::IPv4 address = driver.ConnectedAddress().value_or(requested);
    // Nothing closes or writes back a backup without the instrument's lock:
    // the backup of an update under way is open, and the instrument still
    // holds its values until that update stops it.
    std::optional<platform::SingleInstanceLock> lock;
    // The lock is declared outside this block so that it lasts through the question and the
    // writing; with lockHeld, the caller must keep its own that long.
    if (!lockHeld) {
        lock.emplace(platform::InstrumentLockName(address));
        if (!lock->Held()) {
            EarlierSettings busy;
            busy.state = EarlierSettings::State::Busy;
            busy.message = "Saved settings of this Solvane were not looked at: " + LockRefusal(*lock);
            return busy;
        }
    }
    // Read once the lock is held, so the comparison does not use values from before another
    // update's end.
    const instrument::DeviceParameters current = driver.Link().CopyParameters();
    const std::int32_t hardwareNumber = driver.Link().FullHardwareNumber();
    RestoreOffer offer = FindRestoreOffer(store, address, current, hardwareNumber);
    EarlierSettings earlier;
    earlier.refusals = std::move(offer.refusals);
    if (!offer.backup)
        return earlier;
    earlier.file = offer.backup->file;
    // Without an ask function the answer is no: nothing is written unasked, and Declined holds the
    // new update back.
    if (!ask || !ask(RestoreQuestion(*offer.backup, hardwareNumber, NewerUpdate(store, *offer.backup)))) {
        earlier.state = EarlierSettings::State::Declined;
        earlier.message = "The settings an earlier update of this Solvane could not write back are saved in " +
                          Shown(earlier.file) + " and must be written back before it is updated.";
        return earlier;
    }
    // The form that takes no lock, since it is already held here or by the caller.
    RestoreResult restored = RestoreSettingsUnderLock(driver, address, earlier.file, clock);
    earlier.state = restored.restored ? EarlierSettings::State::Restored : EarlierSettings::State::Failed;
    earlier.message = std::move(restored.message);
    // Passed on so that interruptions stay held until the caller has reported the result; empty
    // when nothing had to be written.
    earlier.span = std::move(restored.span);
    return earlier;
}

}  // namespace solvane::update
