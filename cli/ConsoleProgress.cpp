/*
 * Turns the update's reports into console text. Progress keeps the position in last_, and Draw
 * works out the percentage and the phase from it, unless Waiting has supplied words of its own.
 * SettingsSaved and Notice break in with a whole line, so they end the bar first and set last_ to
 * -1; the next Progress then draws again even at an unchanged position.
 */
#include "cli/ConsoleProgress.h"

#include "platform/Output.h"
#include "platform/PrintableText.h"

#include <ostream>

namespace solvane::cli {

void ConsoleProgress::Progress(int position)
{
    if (position == last_)
        return;
    last_ = position;
    Draw();
}

void ConsoleProgress::Draw()
{
    const int position = last_;
    const int percent = position * 100 / update::kProgressEnd;
    // restore_ tells two meanings of position 72 apart: until something beyond 72 has been drawn
    // it is the wait for the instrument, afterwards it belongs to the write-back.
    const std::string phase = !waiting_.empty()               ? waiting_
                              : position == 0                 ? "stopped"
                              : position <= 12                ? "keeping the settings"
                              : position < 72                 ? "downloading the firmware"
                              : position == 72 && !restore_   ? "waiting for the instrument"
                                                              : "writing the settings back";
    if (position > 72)
        restore_ = true;
    // A progress the output has not written yet is overtaken by this one:
    // a terminal that takes nothing for a while never holds the update.
    if (bar_) {
        constexpr int kWidth = 30;
        // At 50 percent 15 of the 30 cells are filled. The position must lie between 0 and
        // kProgressEnd, or one of the two counts could go negative and become huge in the cast.
        const int filled = percent * kWidth / 100;
        platform::WriteProgress(out_, "\r  [" + std::string(static_cast<std::size_t>(filled), '#') +
                                          std::string(static_cast<std::size_t>(kWidth - filled), '-') + "] " +
                                          std::to_string(percent) + " %  " + phase + "\x1b[K");
        open_ = true;
    } else if (phase != lastPhase_ || percent / 10 != lastTenth_) {
        // 37 and 39 percent share tenth 3, so within one phase the second of them writes no line.
        platform::WriteProgress(out_, "  " + std::to_string(percent) + " %  " + phase + "\n");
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

void ConsoleProgress::Waiting(const std::string& what)
{
    if (what == waiting_)
        return;
    waiting_ = what;
    // At -1 there is no position to draw from; the new words then appear with the next Progress.
    if (last_ >= 0)
        Draw();
}

void ConsoleProgress::Notice(const std::string& text)
{
    Finish();
    out_ << "  " << text << "\n" << std::flush;
    last_ = -1;
}

void ConsoleProgress::Finish()
{
    if (open_)
        out_ << "\n" << std::flush;
    // Cleared so that a second call, such as the destructor's, adds no empty line.
    open_ = false;
}

}  // namespace solvane::cli
