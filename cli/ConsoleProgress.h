#pragma once
// The update's progress on a console: one line redrawn on a terminal,
// otherwise a line whenever the phase changes or another tenth is done.

#include "update/UpdateEngine.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace solvane::cli {

class ConsoleProgress final : public update::UpdateReporter {
public:
    // ask answers whether earlier settings are to be written back first.
    ConsoleProgress(std::ostream& out, bool bar, std::function<bool(const std::string&)> ask = {})
        : out_(out), bar_(bar), ask_(std::move(ask))
    {
    }
    ~ConsoleProgress() override { Finish(); }
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;

    void Progress(int position) override;
    void SettingsSaved(const std::filesystem::path& backup) override;
    void Waiting(const std::string& what) override;
    bool AskRestore(const std::string& question) override { return ask_ && ask_(question); }
    void Notice(const std::string& text) override;
    // Ends a redrawn line, so what follows starts on a line of its own.
    void Finish();

private:
    void Draw();

    std::ostream& out_;
    bool bar_;
    std::function<bool(const std::string&)> ask_;
    bool open_ = false;
    bool restore_ = false;
    int last_ = -1;
    std::string lastPhase_;
    int lastTenth_ = -1;
    std::string waiting_;  // what the update waits for, when it does
};

}  // namespace solvane::cli
