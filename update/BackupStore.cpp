#include "update/BackupStore.h"

#include "platform/UserFiles.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace solvane::update {

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = "update-";
constexpr char kBackupSuffix[] = ".settings";
constexpr char kJournalSuffix[] = ".log";

// 20261215T154000123Z, for file names that sort by time.
std::string CompactTime()
{
    std::string t = TimeStamp();
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '-' || c == ':' || c == '.'; }), t.end());
    return t;
}

// A name's time and the number that made it unique ("-1", "-2", ...; 0
// without one): a later number was given to a later backup of the same
// millisecond.
struct NameOrder {
    std::string time;
    long long suffix = 0;
    std::string name;

    explicit NameOrder(const fs::path& file) : name(file.filename().string())
    {
        const std::string stem = file.stem().string();
        const std::size_t start = std::min(stem.size(), sizeof kPrefix - 1);
        const std::size_t dash = stem.find('-', start);
        time = stem.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (dash == std::string::npos)
            return;
        // The address (dots, no dash) comes next; a dash after it starts the number.
        const std::size_t last = stem.rfind('-');
        if (last != dash) {
            const char* begin = stem.data() + last + 1;
            const char* end = stem.data() + stem.size();
            const auto [at, ec] = std::from_chars(begin, end, suffix);
            if (ec != std::errc() || at != end)
                suffix = -1;
        }
    }
    bool operator<(const NameOrder& other) const
    {
        return std::tie(time, suffix, name) < std::tie(other.time, other.suffix, other.name);
    }
};

}  // namespace

bool NewerFirst(const fs::path& a, const fs::path& b)
{
    return NameOrder(b) < NameOrder(a);
}

std::string TimeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto day = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::milliseconds>(now - day)};
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

BackupStore::BackupStore(fs::path directory) : directory_(std::move(directory)) {}

BackupStore BackupStore::ForUser()
{
    return BackupStore(platform::UserDataFolder() / "solvane-fwupdate");
}

std::optional<UpdateFiles> BackupStore::NewUpdate(const platform::IPv4& address, std::string* error) const
{
    return NewUpdateFor(platform::FormatIPv4(address), error);
}

std::optional<UpdateFiles> BackupStore::NewUpdateFor(const std::string& addressText, std::string* error) const
{
    std::error_code ec;
    std::string why;
    if (!platform::MakePrivateFolder(directory_, &why)) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    const std::string stem = kPrefix + CompactTime() + "-" + addressText;
    for (int n = 0; n < 100; ++n) {
        const std::string name = n == 0 ? stem : stem + "-" + std::to_string(n);
        UpdateFiles files{directory_ / (name + kBackupSuffix), directory_ / (name + kJournalSuffix)};
        if (!fs::exists(fs::symlink_status(files.backup, ec)) && !fs::exists(fs::symlink_status(files.journal, ec)))
            return files;
    }
    if (error)
        *error = "no free file name in " + directory_.string();
    return std::nullopt;
}

bool BackupStore::Save(const fs::path& file, const SettingsBackup& backup, std::string* error)
{
    // The update relies on this file to give the settings back: what it
    // holds must read back as exactly what was kept, or the update does not
    // go on.
    return platform::ReplaceFileDurably(file, backup.Text(), error, [&](const fs::path& written) {
        const ParsedBackup back = Load(written);
        if (back.backup && SameContents(*back.backup, backup))
            return std::string();
        return "the settings written to " + file.string() + " do not read back the same" +
               (back.backup ? std::string() : " (" + back.error + ")");
    });
}

ParsedBackup BackupStore::Load(const fs::path& file)
{
    // No more than a backup can be, and only a plain file of the user's.
    constexpr std::size_t kLargest = 64 * 1024;
    std::string why;
    const std::optional<std::string> text = platform::ReadUserFile(file, kLargest, &why);
    if (!text)
        return ParsedBackup{std::nullopt, "it cannot be read: " + why, true};
    return ParseBackup(*text);
}

std::string BackupStore::FolderProblem() const
{
    return platform::PrivateFolderProblem(directory_);
}

namespace {

// Whether file is one of this store's of the kind (suffix) for the address
// whose "-A.B.C.D" is tail: the address ends the name, or comes before a
// "-n" that made it unique.
bool NamedFor(const fs::path& file, std::string_view suffix, const std::string& tail)
{
    if (file.filename().string().rfind(kPrefix, 0) != 0 || file.extension() != suffix)
        return false;
    const std::string stem = file.stem().string();
    const std::size_t at = stem.find(tail);
    return at != std::string::npos && (at + tail.size() == stem.size() || stem[at + tail.size()] == '-');
}

}  // namespace

std::vector<BackupStore::Found> BackupStore::UnfinishedFor(const platform::IPv4& address) const
{
    std::vector<Found> found;
    std::error_code ec;
    if (!FolderProblem().empty())
        return found;
    const std::string tail = "-" + platform::FormatIPv4(address);
    for (const auto& entry : fs::directory_iterator(directory_, ec)) {
        if (!NamedFor(entry.path(), kBackupSuffix, tail))
            continue;
        ParsedBackup parsed = Load(entry.path());
        if (parsed.backup && parsed.backup->completed)
            continue;
        found.push_back(Found{entry.path(), std::move(parsed)});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return NewerFirst(a.file, b.file); });
    return found;
}

std::optional<fs::path> BackupStore::LastJournalFor(const platform::IPv4& address) const
{
    std::optional<fs::path> newest;
    std::error_code ec;
    if (!FolderProblem().empty())
        return newest;
    const std::string tail = "-" + platform::FormatIPv4(address);
    for (const auto& entry : fs::directory_iterator(directory_, ec)) {
        if (!NamedFor(entry.path(), kJournalSuffix, tail))
            continue;
        if (!newest || NewerFirst(entry.path(), *newest))
            newest = entry.path();
    }
    return newest;
}

void BackupStore::Prune() const
{
    std::vector<fs::path> completed;
    std::error_code ec;
    if (!FolderProblem().empty())
        return;
    for (const auto& entry : fs::directory_iterator(directory_, ec)) {
        if (entry.path().extension() != kBackupSuffix ||
            entry.path().filename().string().rfind(kPrefix, 0) != 0)
            continue;
        const ParsedBackup parsed = Load(entry.path());
        if (parsed.backup && parsed.backup->completed)
            completed.push_back(entry.path());
    }
    if (completed.size() <= kHistory)
        return;
    // Oldest first.
    std::sort(completed.begin(), completed.end(), [](const fs::path& a, const fs::path& b) { return NewerFirst(b, a); });
    for (std::size_t i = 0; i + kHistory < completed.size(); ++i) {
        platform::RemoveFile(completed[i]);
        fs::path journal = completed[i];
        platform::RemoveFile(journal.replace_extension(kJournalSuffix));
    }
}

}  // namespace solvane::update
