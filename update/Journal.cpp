#include "update/Journal.h"

#include "update/BackupStore.h"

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
    std::fprintf(out_, "%s  %s\n", TimeStamp().c_str(), text.c_str());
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
    constexpr std::string_view kOutcome = "  outcome: ";
    for (std::string line; std::getline(in, line);) {
        if (const std::size_t at = line.find(kOutcome); at != std::string::npos)
            outcome = line.substr(at + kOutcome.size());
    }
    return outcome;
}

}  // namespace solvane::update
