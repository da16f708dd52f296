#pragma once
// A person at the X server: finds a program's window, moves the mouse,
// clicks and types through the server (XTEST, by xdotool), and looks at the
// screen.

#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace solvane::test {

class Desktop {
public:
    // This environment for a program started on this display, with a home of
    // its own: the single-instance lock and the user's files under home.
    static QProcessEnvironment ProgramEnvironment(const QString& home);
    // The visible window with exactly this title, once it is mapped.
    static std::optional<QString> WaitForWindow(const QString& title, std::chrono::seconds limit);
    static bool WindowVisible(const QString& id);
    // The titles of every visible window, for a failure's message.
    static QStringList VisibleWindowTitles();
    // The window's client area on the screen.
    static QRect ClientArea(const QString& id);

    static void Click(QPoint at, int count = 1);
    static void MoveTo(QPoint at);
    static void Key(const QString& keys);
    static void Type(const QString& text);
    // Holds the key down for this long, with the server repeating it.
    static void HoldKey(const QString& key, std::chrono::milliseconds duration);
    static void KeyDown(const QString& key);
    static void KeyUp(const QString& key);
    // Whether the server repeats held keys.
    static bool AutoRepeatOn();

    static QImage Screenshot();
    // Saves it under the test's output folder; returns the file's path.
    static QString Save(const QImage& image, const QString& name);

    // Runs xdotool with these arguments; its output.
    static QString Xdotool(const QStringList& arguments);
};

// Where the bitmap, with its pixels of the transparent key colour left out,
// shows inside area of the screenshot; nothing when it does not. Only the
// part of the bitmap inside area counts (a control clips its image).
std::optional<QPoint> FindBitmap(const QImage& screen, const QImage& bitmap, QRect area,
                                 std::optional<QRgb> transparent = std::nullopt);

// A bitmap the program carries (resource number), as the screen shows it.
QImage CarriedBitmap(int id);

// A picture laid on the screen at origin, compared every seventh pixel of
// each area (the picture's own coordinates): how many were looked at, and
// how many of those the screen shows exactly.
struct PictureSeen {
    int compared = 0;
    int same = 0;
};
PictureSeen ComparePicture(const QImage& screen, QPoint origin, const QImage& picture, const QList<QRect>& areas);

// How many pixels of area are within a small distance of colour.
int CountNear(const QImage& image, QRect area, QRgb colour);

// Waits until done() holds, letting the test's own window system work;
// false when the time ran out.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit);

}  // namespace solvane::test
