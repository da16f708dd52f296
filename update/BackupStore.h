#pragma once
// Where the settings backups and the journals of updates live: one folder of
// the user's data directory ($XDG_DATA_HOME/solvane-fwupdate, or
// ~/.local/share/solvane-fwupdate; on Windows %LOCALAPPDATA%\solvane-fwupdate),
// one backup and one journal per update, named by the time and the
// instrument's address.

#include "update/SettingsBackup.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace solvane::update {

struct UpdateFiles {
    std::filesystem::path backup;   // *.settings
    std::filesystem::path journal;  // *.log
};

class BackupStore {
public:
    // Completed backups kept as history; unfinished ones are never removed.
    static constexpr std::size_t kHistory = 48;

    explicit BackupStore(std::filesystem::path directory);
    // The user's data directory, as the environment names it.
    static BackupStore ForUser();

    const std::filesystem::path& Directory() const { return directory_; }

    // Why the folder may not be used (platform::PrivateFolderProblem): it is
    // not the user's own and private. Empty when it may be, or is missing.
    // Nothing is read from, listed in or written to such a folder.
    std::string FolderProblem() const;

    // Names the files of a new update; creates the folder (private to the
    // user) when it is missing. Nothing on failure, with the reason.
    std::optional<UpdateFiles> NewUpdate(const platform::IPv4& address, std::string* error) const;
    // The same, named by the address's dotted text the caller has already.
    std::optional<UpdateFiles> NewUpdateFor(const std::string& addressText, std::string* error) const;

    // Replaces the file in one step (temporary file, flushed to disk, read
    // back and compared, renamed): a crash leaves the old contents or the
    // new, never half; a text that does not read back exactly as backup
    // (floats bit for bit) fails and leaves the old file.
    static bool Save(const std::filesystem::path& file, const SettingsBackup& backup, std::string* error);
    // A plain file of the user's only (platform::ReadUserFile), of a
    // backup's size.
    static ParsedBackup Load(const std::filesystem::path& file);

    struct Found {
        std::filesystem::path file;
        ParsedBackup parsed;  // refused ones carry the reason
    };
    // Backups named for this address that are not completed (damaged ones
    // included, so they can be reported), newest first.
    std::vector<Found> UnfinishedFor(const platform::IPv4& address) const;

    // The journal of the newest update of this address; none when there is
    // none. An update that ended without its console (Windows) says how it
    // ended only there.
    std::optional<std::filesystem::path> LastJournalFor(const platform::IPv4& address) const;

    // Removes the oldest completed backups (and their journals) beyond kHistory.
    void Prune() const;

private:
    std::filesystem::path directory_;
};

// Whether the backup named a was taken after the one named b: by the time in
// the name, then by the number that made a name of the same millisecond
// unique (none, then -1, -2, ... -10).
bool NewerFirst(const std::filesystem::path& a, const std::filesystem::path& b);

// Now, in UTC, as 2026-12-15T15:40:00.123Z.
std::string TimeStamp();

}  // namespace solvane::update
