#include "update/Journal.h"

#include "update/BackupStore.h"

#include "platform/UserFiles.h"

#include <fstream>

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
    std::fprintf(out_, "%s  %s\n", TimeStamp().c_str(), text.c_str());
    std::fflush(out_);
}

std::optional<std::string> RecordedOutcome(const std::filesystem::path& journal)
{
    std::ifstream in(journal);
    std::optional<std::string> outcome;
    constexpr std::string_view kOutcome = "  outcome: ";
    for (std::string line; std::getline(in, line);) {
        if (const std::size_t at = line.find(kOutcome); at != std::string::npos)
            outcome = line.substr(at + kOutcome.size());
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
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) {
        // The program's own line, after the time stamp: "  download N: ...".
        const std::size_t text = line.find("  download ");
        if (text != std::string::npos && line.size() >= kStopRequest.size() &&
            line.compare(line.size() - kStopRequest.size(), kStopRequest.size(), kStopRequest) == 0)
            return true;
    }
    return false;
}

}  // namespace solvane::update
