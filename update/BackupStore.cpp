#include "update/BackupStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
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

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncDirectory(const fs::path& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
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
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}

BackupStore::BackupStore(fs::path directory) : directory_(std::move(directory)) {}

BackupStore BackupStore::ForUser()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr && home[0] == '/' ? home : "/") / ".local" / "share";
    }
    return BackupStore(base / "solvane-fwupdate");
}

std::optional<UpdateFiles> BackupStore::NewUpdate(const platform::IPv4& address, std::string* error) const
{
    std::error_code ec;
    // The folders about to be made, innermost first: each new entry is made
    // durable in its parent, or a power cut could lose the folder and with
    // it the backup that was flushed into it.
    std::vector<fs::path> made;
    for (fs::path p = directory_; !p.empty() && !fs::exists(p, ec) && p != p.parent_path(); p = p.parent_path())
        made.push_back(p);
    fs::create_directories(directory_, ec);
    if (ec) {
        if (error)
            *error = "the folder " + directory_.string() + " cannot be created (" + ec.message() + ")";
        return std::nullopt;
    }
    for (auto p = made.rbegin(); p != made.rend(); ++p) {
        if (!SyncDirectory(p->parent_path())) {
            if (error)
                *error = "the folder " + p->parent_path().string() + " cannot be flushed to disk (" +
                         std::strerror(errno) + ")";
            return std::nullopt;
        }
    }
    fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::replace, ec);
    const std::string stem = kPrefix + CompactTime() + "-" + platform::FormatIPv4(address);
    for (int n = 0; n < 100; ++n) {
        const std::string name = n == 0 ? stem : stem + "-" + std::to_string(n);
        UpdateFiles files{directory_ / (name + kBackupSuffix), directory_ / (name + kJournalSuffix)};
        if (!fs::exists(files.backup, ec) && !fs::exists(files.journal, ec))
            return files;
    }
    if (error)
        *error = "no free file name in " + directory_.string();
    return std::nullopt;
}

bool BackupStore::Save(const fs::path& file, const SettingsBackup& backup, std::string* error)
{
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + " " + file.string() + " (" + std::strerror(errno) + ")";
        return false;
    };
    std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return fail("cannot write");
    const bool written = WriteAll(fd, backup.Text()) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    if (::close(fd) != 0 || !written) {
        errno = written ? errno : savedErrno;
        ::unlink(temporary.c_str());
        return fail("cannot write");
    }
    // The update relies on this file to give the settings back: what it
    // holds must read back as exactly what was kept, or the update does not
    // go on.
    const ParsedBackup back = Load(temporary);
    if (!back.backup || !SameContents(*back.backup, backup)) {
        ::unlink(temporary.c_str());
        if (error)
            *error = "the settings written to " + file.string() + " do not read back the same" +
                     (back.backup ? std::string() : " (" + back.error + ")");
        return false;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return fail("cannot write");
    }
    if (!SyncDirectory(file.parent_path()))
        return fail("cannot flush the folder of");
    return true;
}

ParsedBackup BackupStore::Load(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return ParsedBackup{std::nullopt, "it cannot be read"};
    // Read no more than a backup can be, whatever the file is.
    constexpr std::size_t kLargest = 64 * 1024;
    std::string text(kLargest + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargest)
        return ParsedBackup{std::nullopt, "it is far too large for a backup"};
    return ParseBackup(text);
}

std::vector<BackupStore::Found> BackupStore::UnfinishedFor(const platform::IPv4& address) const
{
    std::vector<Found> found;
    std::error_code ec;
    const std::string tail = "-" + platform::FormatIPv4(address);
    for (const auto& entry : fs::directory_iterator(directory_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0 || entry.path().extension() != kBackupSuffix)
            continue;
        const std::string stem = entry.path().stem().string();
        const std::size_t at = stem.find(tail);
        // The address ends the name, or comes before a "-n" that made it unique.
        if (at == std::string::npos ||
            !(at + tail.size() == stem.size() || stem[at + tail.size()] == '-'))
            continue;
        ParsedBackup parsed = Load(entry.path());
        if (parsed.backup && parsed.backup->completed)
            continue;
        found.push_back(Found{entry.path(), std::move(parsed)});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return NewerFirst(a.file, b.file); });
    return found;
}

void BackupStore::Prune() const
{
    std::vector<fs::path> completed;
    std::error_code ec;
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
        fs::remove(completed[i], ec);
        fs::path journal = completed[i];
        fs::remove(journal.replace_extension(kJournalSuffix), ec);
    }
}

}  // namespace solvane::update
