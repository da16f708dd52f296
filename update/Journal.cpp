#include "update/Journal.h"

#include "update/BackupStore.h"

#include "platform/PrintableText.h"
#include "platform/UserFiles.h"

#include <sstream>

namespace solvane::update {

Journal::Journal(const std::filesystem::path& file) : file_(file)
{
    out_ = platform::OpenForAppending(file);
}

Journal::~Journal()
{
    if (out_ != nullptr)
        std::fclose(out_);
}

void Journal::Line(const std::string& text)
{
    if (out_ == nullptr)
        return;
    // One line, whatever the text holds: no control character of it reaches
    // the file, so nothing taken from outside can begin a line of its own.
    std::fprintf(out_, "%s  %s\n", TimeStamp().c_str(), platform::Printable(text).c_str());
    std::fflush(out_);
}

std::optional<std::string> RecordedOutcome(const std::filesystem::path& journal)
{
    // The outcome is among the last lines: a journal's end is enough, however
    // long it grew (or whatever stands in its place).
    constexpr std::size_t kEnd = 64 * 1024;
    const std::optional<std::string> text = platform::ReadUserFileEnd(journal, kEnd, nullptr);
    if (!text)
        return std::nullopt;
    std::istringstream in(*text);
    std::optional<std::string> outcome;
    // Only a line that is an outcome: its time stamp, then the word. Text
    // from outside (a backup's time, say) stands later in a line, quoted.
    constexpr std::string_view kOutcome = "  outcome: ";
    const std::size_t stamp = TimeStamp().size();
    for (std::string line; std::getline(in, line);) {
        if (line.size() > stamp && line.compare(stamp, kOutcome.size(), kOutcome) == 0 &&
            line.find(' ') == stamp)
            outcome = platform::Printable(line.substr(stamp + kOutcome.size()));
    }
    return outcome;
}

}  // namespace solvane::update

namespace solvane::update {

namespace {

constexpr std::string_view kStopRequest = ": the controller is asked to stop";

}  // namespace

std::string StopRequestLine(int download)
{
    return "download " + std::to_string(download) + std::string(kStopRequest);
}

bool RecordsStopRequest(const std::filesystem::path& journal)
{
    // The line stands near the journal's start, after the kept settings; a
    // journal that grew past this is no update's of ours.
    constexpr std::size_t kLimit = 4 * 1024 * 1024;
    const std::optional<std::string> text = platform::ReadUserFile(journal, kLimit, nullptr);
    if (!text)
        return false;
    std::istringstream in(*text);
    // Only the program's own line: its time stamp, "download", the number,
    // and the words; text from outside stands quoted later in other lines.
    constexpr std::string_view kDownload = "  download ";
    const std::size_t stamp = TimeStamp().size();
    for (std::string line; std::getline(in, line);) {
        if (line.size() <= stamp + kDownload.size() + kStopRequest.size() ||
            line.compare(stamp, kDownload.size(), kDownload) != 0 || line.find(' ') != stamp ||
            line.compare(line.size() - kStopRequest.size(), kStopRequest.size(), kStopRequest) != 0)
            continue;
        const std::string number =
            line.substr(stamp + kDownload.size(), line.size() - kStopRequest.size() - stamp - kDownload.size());
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            return true;
    }
    return false;
}

}  // namespace solvane::update
