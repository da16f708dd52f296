#pragma once
// The update's progress on a console: one line redrawn on a terminal,
// otherwise a line whenever the phase changes or another tenth is done.

#include "update/UpdateEngine.h"

#include <iosfwd>
#include <string>

namespace solvane::cli {

class ConsoleProgress final : public update::UpdateReporter {
public:
    ConsoleProgress(std::ostream& out, bool bar) : out_(out), bar_(bar) {}
    ~ConsoleProgress() override { Finish(); }
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;

    void Progress(int position) override;
    // Ends a redrawn line, so what follows starts on a line of its own.
    void Finish();

private:
    std::ostream& out_;
    bool bar_;
    bool open_ = false;
    bool restore_ = false;
    int last_ = -1;
    std::string lastPhase_;
    int lastTenth_ = -1;
};

}  // namespace solvane::cli
