/*
 * Drives the X server from outside the program under test, by running xdotool and xwininfo and
 * reading their text output, and judges the result from screenshots. A test typically waits for a
 * window's id, turns it into a rectangle with ClientArea(), sends input at points inside it and
 * then polls the screen through WaitFor(). The tools inherit this process's environment, so
 * DISPLAY must name the right server before any call.
 */
#include "tests/support/x11/Desktop.h"

#include "resources/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <thread>

namespace solvane::test {

QProcessEnvironment Desktop::ProgramEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    // Set explicitly, since a platform inherited from the test's environment could keep the
    // program's windows off the X server.
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

namespace {

// Gives the standard output whatever the exit status was. A program that cannot start or overruns
// the limit gives an empty string, which callers read as nothing found.
QString Run(const QString& program, const QStringList& arguments, int timeoutMs = 30'000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

QString Desktop::Xdotool(const QStringList& arguments)
{
    return Run(QStringLiteral("xdotool"), arguments);
}

std::optional<QString> Desktop::WaitForWindow(const QString& title, std::chrono::seconds limit)
{
    std::optional<QString> found;
    WaitFor(
        [&] {
            // xdotool takes the name as a regular expression, so the title is escaped and
            // anchored: "File (1)" matches neither as a group nor inside a longer title. Ids come
            // one per line and the first is used.
            const QString out = Xdotool({"search", "--onlyvisible", "--name",
                                         "^" + QRegularExpression::escape(title) + "$"})
                                    .trimmed();
            if (!out.isEmpty())
                found = out.split('\n').first();
            return found.has_value();
        },
        limit);
    return found;
}

QStringList Desktop::VisibleWindowTitles()
{
    QStringList titles;
    // The pattern needs at least one character, so windows without a name are left out.
    const QString ids = Xdotool({"search", "--onlyvisible", "--name", "."}).trimmed();
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
        titles << Xdotool({"getwindowname", id}).trimmed();
    return titles;
}

bool Desktop::WindowVisible(const QString& id)
{
    const QString out = Run(QStringLiteral("xwininfo"), {"-id", id});
    // IsViewable means that the window and all its ancestors are mapped; a window covered by
    // another still counts. An id that no longer exists gives no such line, hence false.
    return out.contains(QStringLiteral("Map State: IsViewable"));
}

QRect Desktop::ClientArea(const QString& id)
{
    const QString out = Run(QStringLiteral("xwininfo"), {"-id", id});
    // The sign is accepted because a window may start left of or above the screen. A value that is
    // not found becomes -1, so a failed xwininfo gives a rectangle that is not valid.
    auto value = [&](const char* name) {
        const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s+(-?\\d+)"));
        const auto m = re.match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

void Desktop::MoveTo(QPoint at)
{
    // xdotool's --sync waits for the pointer to move, which it never does
    // when it is there already: a click on the button clicked last would
    // stall for xdotool's own time-out.
    const QString where = Xdotool({"getmouselocation", "--shell"});
    // The newline after each number makes the match exact: without the last one, Y=20 would also
    // be found in Y=200.
    if (where.contains(QString("X=%1\nY=%2\n").arg(at.x()).arg(at.y())))
        return;
    Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
}

void Desktop::Click(QPoint at, int count)
{
    MoveTo(at);
    // Two clicks 80 ms apart make a double-click.
    Xdotool({"click", "--repeat", QString::number(count), "--delay", "80", "1"});
}

void Desktop::Key(const QString& keys)
{
    Xdotool({"key", keys});
}

void Desktop::Type(const QString& text)
{
    Xdotool({"type", "--delay", "40", text});
}

void Desktop::KeyDown(const QString& key)
{
    Xdotool({"keydown", key});
}

void Desktop::KeyUp(const QString& key)
{
    Xdotool({"keyup", key});
}

void Desktop::HoldKey(const QString& key, std::chrono::milliseconds duration)
{
    // With a repeat delay of 300 ms and an interval of 30 ms, holding for 600 ms gives about ten
    // repeats after the first press.
    KeyDown(key);
    std::this_thread::sleep_for(duration);  // the holding is the input
    KeyUp(key);
}

bool Desktop::AutoRepeatOn()
{
    // xcb_connect returns an object even on failure, so the error is asked for separately and the
    // connection is released on both paths.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_get_keyboard_control_reply_t* reply =
        xcb_get_keyboard_control_reply(connection, xcb_get_keyboard_control(connection), nullptr);
    const bool on = reply != nullptr && reply->global_auto_repeat == XCB_AUTO_REPEAT_MODE_ON;
    // The reply is allocated by xcb and owned by the caller; free accepts the null of a failed
    // request.
    std::free(reply);
    xcb_disconnect(connection);
    return on;
}

QImage Desktop::Screenshot()
{
    // Window 0 stands for the whole screen. RGB32 makes every pixel opaque, so whole values can be
    // compared with other RGB32 images.
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

QString Desktop::Save(const QImage& image, const QString& name)
{
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/screens"));
    dir.mkpath(QStringLiteral("."));
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

// Tries every position that overlaps area, row by row from the top, and returns the first that
// fits. The result is the bitmap's own top left corner, which can lie outside area when the bitmap
// is clipped.
std::optional<QPoint> FindBitmap(const QImage& screen, const QImage& bitmap, QRect area,
                                 std::optional<QRgb> transparent)
{
    const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
    // Clipping to the screen keeps every later pixel read inside the screenshot.
    area &= screen.rect();
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    // Starts where only the bitmap's last row is inside: for a height of 16 and an area from 100,
    // top runs from 85.
    for (int top = area.top() - image.height() + 1; top <= area.bottom(); ++top) {
        for (int left = area.left() - image.width() + 1; left <= area.right(); ++left) {
            // For a 16 x 16 bitmap at least 64 of its 256 pixels must be compared, key-coloured
            // ones counting towards the 256 but not the 64. Of 64 compared, 63 must match, as 62
            // falls below 98 percent.
            int compared = 0, same = 0;
            for (int y = 0; y < image.height(); ++y) {
                const int sy = top + y;
                if (sy < area.top() || sy > area.bottom())
                    continue;
                for (int x = 0; x < image.width(); ++x) {
                    const int sx = left + x;
                    if (sx < area.left() || sx > area.right())
                        continue;
                    const QRgb want = image.pixel(x, y);
                    // The masks drop the alpha byte, so a key colour given without alpha still
                    // matches.
                    if (transparent && (want & 0xFFFFFF) == (*transparent & 0xFFFFFF))
                        continue;
                    ++compared;
                    same += near(screen.pixel(sx, sy), want) ? 1 : 0;
                }
            }
            // Most of the image, and nearly all of what shows of it.
            if (compared * 4 >= image.width() * image.height() && same * 100 >= compared * 98)
                return QPoint(left, top);
        }
    }
    return std::nullopt;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it is tried at least once even with a limit of
    // zero. A slow done() can overrun the limit, as it is never interrupted.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

QImage CarriedBitmap(int id)
{
    const auto bytes = res::Find(res::ResourceType::Bitmap, id);
    // Same format as Screenshot(), which the exact comparison in ComparePicture() relies on.
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "BMP").convertToFormat(QImage::Format_RGB32);
}

// Areas are not clipped here: each must lie inside the picture and, moved by origin, inside the
// screen. Sampling starts at an area's top left corner, so one 15 pixels wide is read at columns
// 0, 7 and 14.
PictureSeen ComparePicture(const QImage& screen, QPoint origin, const QImage& picture, const QList<QRect>& areas)
{
    PictureSeen seen;
    for (const QRect& area : areas)
        for (int y = area.top(); y <= area.bottom(); y += 7)
            for (int x = area.left(); x <= area.right(); x += 7) {
                ++seen.compared;
                seen.same += screen.pixel(origin + QPoint(x, y)) == picture.pixel(x, y) ? 1 : 0;
            }
    return seen;
}

int CountNear(const QImage& image, QRect area, QRgb colour)
{
    int n = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The three channel differences share one allowance of 24: 8 off in each channel still
            // counts, 25 off in a single one does not.
            n += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                             std::abs(qBlue(p) - qBlue(colour)) <=
                         24
                     ? 1
                     : 0;
        }
    return n;
}

}  // namespace solvane::test
