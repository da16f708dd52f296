/*
 * Watches the X server for new windows and works the wizard by mouse, keyboard and screenshots.
 * WindowsMade has its own connection and collects creation events, which WaitShown turns into the
 * moment a titled window is visible. Window finds the wizard, measures its client area once, and
 * derives every click and picture search from that through At(). Its methods follow the wizard's
 * pages, so ToReadyPage comes before the Update click and Finish after the result page.
 */
#include "bench/winwindow/Screen.h"

#include "tests/support/x11/Desktop.h"

#include <QRegularExpression>

#include <poll.h>

#include <cmath>
#include <cstdlib>

using namespace std::chrono_literals;
using solvane::test::Desktop;

namespace solvane::bench {

WindowsMade::WindowsMade() : c_(xcb_connect(nullptr, nullptr))
{
    // xcb_connect gives back an object even when it fails; the error has to be asked for.
    if (xcb_connection_has_error(c_) != 0)
        throw Failure("cannot open the X display");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // On the root window this mask reports the creation of its direct children, whichever program
    // makes them.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    // Requests are only queued until sent. The round trip makes sure the server has taken the mask
    // before a program is launched, or its first windows could go unreported.
    Sync();
}

WindowsMade::~WindowsMade()
{
    xcb_disconnect(c_);
}

std::vector<xcb_window_t> WindowsMade::Drain()
{
    std::vector<xcb_window_t> made;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        // The top bit marks events sent by another client; it is masked off to leave the type.
        if ((e->response_type & 0x7F) == XCB_CREATE_NOTIFY)
            made.push_back(reinterpret_cast<xcb_create_notify_event_t*>(e)->window);
        std::free(e);
    }
    return made;
}

void WindowsMade::WaitShown(const QString& title, Clock::time_point launched, double seconds,
                            const std::function<void()>& alive)
{
    const std::string want = Str(title);
    // Kept over all rounds: a window is often created before it has its title or is mapped, so an
    // earlier one has to be looked at again.
    std::vector<xcb_window_t> made;
    for (;;) {
        Check();
        const auto now = Drain();
        made.insert(made.end(), now.begin(), now.end());
        for (xcb_window_t w : made)
            if (Name(w) == want && Viewable(w))
                return;
        // Counted from the launch, not from this call.
        if (Since(launched) > seconds)
            throw Failure("no window titled " + want + " shown within " + std::to_string(int(seconds)) + " s");
        alive();
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        // Reading a reply in Name or Viewable can also move events from the socket into xcb's
        // queue, where poll does not see them. The 10 ms limit lets the next Drain pick them up.
        poll(&p, 1, 10);
    }
}

void WindowsMade::Sync()
{
    // Any request with a reply would do; the answer is thrown away.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

std::string WindowsMade::Name(xcb_window_t w)
{
    // The length is counted in units of four bytes, so up to 1024 bytes of the title are read. A
    // window that is already gone gives no reply and thus an empty name, which matches no title.
    auto* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string name;
    if (reply != nullptr)
        name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return name;
}

bool WindowsMade::Viewable(xcb_window_t w)
{
    auto* reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
    // unmapped frame does not count.
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

void Click(QPoint at)
{
    Desktop::MoveTo(at);
    Desktop::Xdotool({"click", "1"});
}

std::optional<QString> Find(const QString& title)
{
    return Desktop::WaitForWindow(title, 0s);
}

Window::Window(QProcess& process, std::string kind, QString folder)
    : process_(process), kind_(std::move(kind)), folder_(std::move(folder))
{
    id_ = *WaitUntil(
        [&]() -> std::optional<QString> {
            if (process_.state() == QProcess::NotRunning)
                throw Failure("the " + kind_ + " program ended with " + std::to_string(process_.exitCode()) +
                              " before its window came");
            return Find(kTitle);
        },
        120, Text("the wizard's window did not come"));
    client_ = Desktop::ClientArea(id_);
    // The template is 406 units wide, and 406 * 6 / 4 is 609. Another width means another font
    // scale, with which the places from At() would miss; 606 to 612 pixels are accepted.
    if (std::abs(client_.width() - 609) > 3)
        throw Failure(kind_ + ": a client area of " + std::to_string(client_.width()) + "x" +
                      std::to_string(client_.height()) + ", not 609 pixels wide");
}

QRect Window::At(int x, int y, int w, int h) const
{
    std::function<int(int)> px, py;
    if (kind_ == "windows") {
        // Scaled by the client area the window really has: the font Wine
        // picks for MS Shell Dlg is 12 or 13 pixels high.
        px = [&](int v) { return static_cast<int>(std::lround(v * client_.width() / 406.0)); };
        py = [&](int v) { return static_cast<int>(std::lround(v * client_.height() / 329.0)); };
    } else {
        px = [](int v) { return static_cast<int>(std::lround(v * 6 / 4.0)); };
        py = [](int v) { return static_cast<int>(std::lround(v * 13 / 8.0)); };
    }
    // The edges are scaled and rounded, and the size is their difference, so areas that touch in
    // the template touch on the screen. For Next on Linux, 285 and 335 become 428 and 503, a width
    // of 75.
    return QRect(client_.x() + px(x), client_.y() + py(y), px(x + w) - px(x), py(y + h) - py(y));
}

bool Window::Shows(const QImage& screen, int bitmap, QRect area, std::optional<QRgb> key)
{
    return test::FindBitmap(screen, test::CarriedBitmap(bitmap), area, key).has_value();
}

void Window::WaitShows(int bitmap, QRect area, const std::string& what, std::optional<QRgb> key, double seconds)
{
    // Each round takes a new screenshot. Fail runs only when the time is up, so the saved picture
    // shows the screen at that moment.
    WaitUntil([&] { return Shows(Desktop::Screenshot(), bitmap, area, key); }, seconds,
              [&] { return kind_ + ": " + what + ": " + Fail(what); });
}

std::string Window::Fail(const std::string& what) const
{
    QString name = QString::fromStdString(what).toLower();
    // Makes the text fit for a file name: "Next shows its arrow" becomes next-shows-its-arrow. The
    // same text and kind again overwrite the earlier picture.
    name.replace(QRegularExpression("[^a-z0-9]+"), "-");
    const QString path = folder_ + "/fail-" + QString::fromStdString(kind_) + "-" + name + ".png";
    Desktop::Screenshot().save(path);
    return "screen in " + Str(path);
}

std::optional<std::string> Window::TitleColour() const
{
    const QImage screen = Desktop::Screenshot();
    // More than 30 pixels near the colour are asked for, so a few stray ones do not decide it.
    // Both colours are counted on the same screenshot.
    if (test::CountNear(screen, Title(), kGreen) > 30)
        return "green";
    if (test::CountNear(screen, Title(), kAmber) > 30)
        return "amber";
    return std::nullopt;
}

Clock::time_point Window::ToReadyPage(const QString& address)
{
    // The mouse away from the buttons: over one, it would light it.
    Desktop::MoveTo(QPoint(0, 0));
    WaitShows(137, Next(), "Next shows its arrow");
    // Ticks the three requirements, 6 pixels in from each box's left edge, before Next is clicked.
    for (int y : {164, 193, 220}) {
        const QRect box = At(177, y, 219, 25);
        Click(QPoint(box.x() + 6, box.y() + box.height() / 2 - (kind_ == "linux" ? 3 : 0)));
    }
    Click(Next().center());
    WaitShows(135, DisplayPicture(), "the address page", std::nullopt);
    const QRect field = At(225, 144, 127, 12);
    Click(QPoint(field.x() + (kind_ == "windows" ? 8 : 10), field.y() + 8));
    Desktop::Type(address);
    Log(kind_ + ": Connect");
    // Taken just before the click; the caller measures its pause before Update from here.
    const auto connect = Clock::now();
    Click(Next().center());
    WaitUntil(
        [&] {
            const QImage s = Desktop::Screenshot();
            // Both are judged on one screenshot: the address page's picture has gone and Back has
            // its picture. The first alone would also hold while the page is being redrawn.
            return !Shows(s, 135, DisplayPicture(), std::nullopt) && Shows(s, 138, Back());
        },
        60, [&] { return kind_ + ": no ready page after Connect: " + Fail("connect"); });
    // Once Cancel glows under the mouse, every earlier input was taken.
    Desktop::MoveTo(Cancel().center());
    WaitShows(144, Cancel(), "Cancel glows");
    Desktop::MoveTo(QPoint(0, 0));
    WaitShows(139, Cancel(), "Cancel is plain again");
    return connect;
}

void Window::Finish(const QString& boxTitle, bool boxExpected)
{
    std::optional<QString> box = Find(boxTitle);
    if (!box && boxExpected) {
        try {
            box = WaitUntil([&] { return Find(boxTitle); }, 10, Text("no box"));
        } catch (const Failure&) {
            // The wait fails when the time is up or when a signal came. Check() throws again for
            // the signal; a box that merely did not come is accepted.
            Check();
        }
    }
    if (box) {
        // The box needs the keyboard focus before Return is sent, or the key would go to another
        // window.
        Desktop::Xdotool({"windowactivate", "--sync", *box});
        Desktop::Key("Return");
        WaitUntil([&] { return !Find(boxTitle).has_value(); }, 20, Text(kind_ + ": the box stayed"));
    }
    Click(Next().center());
    // The caller reads the exit code after this, so the program has to have ended by itself.
    if (!process_.waitForFinished(30'000))
        throw Failure(kind_ + ": Finish did not end the program: " + Fail("finish"));
}

}  // namespace solvane::bench
