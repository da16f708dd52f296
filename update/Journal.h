#pragma once
// The journal of one update: a plain-text file beside its settings backup,
// one time-stamped line for each thing done, written at once so that a
// crash keeps what happened up to it. A service engineer attaches it to a
// service report. It never holds an access code or the write-enable value,
// nor a control character (platform::Printable): a line is one line.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace solvane::update {

class Journal {
public:
    // No file: the journal records nothing (an update without files).
    Journal() = default;
    explicit Journal(const std::filesystem::path& file);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void Line(const std::string& text);
    const std::filesystem::path& File() const { return file_; }

private:
    std::filesystem::path file_;
    std::FILE* out_ = nullptr;
};

// What the journal's last outcome line says (a line that begins with its
// time and "outcome: "), as text to show; nothing when it has none (the
// update is under way, or was cut off before it ended).
std::optional<std::string> RecordedOutcome(const std::filesystem::path& journal);

// The line an update writes just before its download asks the controller
// to stop, and whether a journal has it: that update stopped the
// controller, and a program of ours may start it again.
std::string StopRequestLine(int download);
bool RecordsStopRequest(const std::filesystem::path& journal);

}  // namespace solvane::update
