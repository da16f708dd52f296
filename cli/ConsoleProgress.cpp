#include "cli/ConsoleProgress.h"

#include "platform/PrintableText.h"

#include <ostream>

namespace solvane::cli {

void ConsoleProgress::Progress(int position)
{
    if (position == last_)
        return;
    last_ = position;
    const int percent = position * 100 / update::kProgressEnd;
    const char* phase = position == 0                 ? "stopped"
                        : position <= 12              ? "keeping the settings"
                        : position < 72               ? "downloading the firmware"
                        : position == 72 && !restore_ ? "waiting for the instrument"
                                                      : "writing the settings back";
    if (position > 72)
        restore_ = true;
    if (bar_) {
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        out_ << "\r  [" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), '-') << "] " << percent << " %  " << phase
             << "\x1b[K" << std::flush;
        open_ = true;
    } else if (phase != lastPhase_ || percent / 10 != lastTenth_) {
        out_ << "  " << percent << " %  " << phase << "\n" << std::flush;
    }
    lastPhase_ = phase;
    lastTenth_ = percent / 10;
}

void ConsoleProgress::SettingsSaved(const std::filesystem::path& backup)
{
    Finish();
    out_ << "  settings saved in " << platform::Printable(backup.string()) << "\n" << std::flush;
    // The bar goes on on a line of its own.
    last_ = -1;
}

void ConsoleProgress::Finish()
{
    if (open_)
        out_ << "\n" << std::flush;
    open_ = false;
}

}  // namespace solvane::cli
