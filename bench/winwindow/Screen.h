#pragma once
// The desktop as the run meets it: the X server's word that a window came,
// and either wizard program on the screen as a person uses it, through the
// tests' Desktop helpers.

#include "bench/winwindow/Run.h"
#include "dialog/Bitmap.h"
#include "dialog/Look.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace solvane::bench {

inline const QString kTitle = QStringLiteral("Solvane Firmware Update Tool");
// The colours the wizard draws, from its description: the image buttons'
// key colour and the titles'.
constexpr QRgb kKey = dialog::kImageKeyColour;
constexpr QRgb kGreen = dialog::kGreenRgb;
constexpr QRgb kAmber = dialog::kAmberRgb;

// The windows made on the root window (the window manager's frames and the
// programs' own), reported by the server: a start is timed to the event, not
// to the next round of a search.
class WindowsMade {
public:
    WindowsMade();
    ~WindowsMade();
    WindowsMade(const WindowsMade&) = delete;
    WindowsMade& operator=(const WindowsMade&) = delete;

    // The windows made since the last call.
    std::vector<xcb_window_t> Drain();

    // The window with this title that a program launched since the last
    // Drain() made, once it is shown. Woken by the server's events (a frame
    // mapped on the root window among them), and every 10 ms besides; only
    // the windows made since are looked at, a few round trips a wake.
    void WaitShown(const QString& title, Clock::time_point launched, double seconds,
                   const std::function<void()>& alive);

private:
    void Sync();
    std::string Name(xcb_window_t w);
    bool Viewable(xcb_window_t w);
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

void Click(QPoint at);

// The visible window with exactly this title now, if there is one.
std::optional<QString> Find(const QString& title);

// One of the two wizard programs on the screen, driven through the X server;
// places from the dialog template (dialog/DialogTemplate.cpp, in dialog
// units).
class Window {
public:
    // kind: "windows" or "linux"; failures' screens go to folder.
    Window(QProcess& process, std::string kind, QString folder);

    QRect At(int x, int y, int w, int h) const;
    QRect Next() const { return At(285, 305, 50, 16); }
    QRect Cancel() const { return At(349, 305, 50, 16); }
    QRect Back() const { return At(231, 305, 50, 16); }
    QRect Title() const { return At(167, 79, 232, 35); }
    QRect DisplayPicture() const { return At(191, 202, 192, 40); }

    static bool Shows(const QImage& screen, int bitmap, QRect area, std::optional<QRgb> key = kKey);
    void WaitShows(int bitmap, QRect area, const std::string& what, std::optional<QRgb> key = kKey,
                   double seconds = 30);

    // The whole screen saved for a failure's message.
    std::string Fail(const std::string& what) const;

    // "green", "amber", or nothing while the title is neither.
    std::optional<std::string> TitleColour() const;

    // Requirements, the address, Connect: the page with Update on it. When
    // Connect was clicked.
    Clock::time_point ToReadyPage(const QString& address);

    // Finish; a box the result page brought is answered first (one that
    // names the kept settings comes just after a failed update's page).
    void Finish(const QString& boxTitle, bool boxExpected);

private:
    QProcess& process_;
    std::string kind_;
    QString folder_;
    QString id_;
    QRect client_;
};

}  // namespace solvane::bench
