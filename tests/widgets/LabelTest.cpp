/*
 * Checks the label by rendering it to an image and measuring pixels, and by sending it mouse and
 * timer events directly. On an opaque black-on-white label whatever differs from white is ink, so
 * position, size and visibility follow from its box. Clicks are judged by the signal count and by
 * the URLs a recorder catches, so no browser starts. The recorder is a QObject with a slot, which
 * is why the moc output is included at the end.
 */
#include "WidgetPixels.h"
#include "widgets/CLabel.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimerEvent>
#include <QUrl>

using namespace solvane::widgets;
using namespace solvane::widgets::test;

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

// An opaque label, black on white, of the given size.
struct OpaqueLabel {
    explicit OpaqueLabel(QSize size = {200, 60})
    {
        label.setFont(CrispFont());
        label.resize(size);
        label.SetBackground(kWhite).SetForeColor(kBlack);
    }
    // The member hides the free function of the same name, so the call needs the namespace.
    QRect Ink() { return test::Ink(Render(label), kWhite.rgb()); }
    CLabel label;
};

void Click(QWidget& widget)
{
    // A press alone is sent, with no release, so the label has to act on the press. sendEvent
    // returns after the label has handled it, and the caller can check the result at once.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
}

// Records what the label hands to the desktop instead of launching it.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder()
    {
        // Qt finds the slot by its name, so renaming Open breaks this without a compile error. Qt
        // keeps a pointer to the recorder, so the destructor has to withdraw it.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
    }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace

TEST(Label, GradientUsesAtMostAHundredStripsAndStopsAStepShort)
{
    // Red runs from 0 to 255: 255 * 256 / strips per step, truncated.
    struct Case {
        int width;
        int x;
        int red;
    };
    // At 250 wide, 100 strips give 65280 / 100 = 652 per step. Strip 1 (x 2 and 3) has red 652 /
    // 256 = 2, and strip 99 has 99 * 652 / 256 = 252; it starts at x 198 and takes the remaining
    // 52 pixels. At 50 wide there are 50 strips and the step is 1305, so x 49 gets 249.
    const Case cases[] = {
        {250, 0, 0}, {250, 1, 0}, {250, 2, 2}, {250, 197, 249}, {250, 198, 252}, {250, 249, 252},  // 2-pixel strips, last 52
        {50, 0, 0},  {50, 1, 5},  {50, 48, 244}, {50, 49, 249},                                    // 1-pixel strips
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " wide, x " + std::to_string(c.x));
        CLabel label;
        label.resize(c.width, 20);
        label.SetBackground(QColor(0, 40, 0), QColor(255, 40, 0), true);
        const QImage shown = Render(label);
        EXPECT_EQ(QColor(shown.pixel(c.x, 0)), QColor(c.red, 40, 0));
        EXPECT_EQ(shown.pixel(c.x, 19), shown.pixel(c.x, 0));
    }
}

TEST(Label, FormatFollowsTheStyleBits)
{
    const QString longText = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa");
    const int lineHeight = QFontMetrics(CrispFont()).height();
    struct Case {
        const char* name;
        std::uint32_t style;
        QString text;
        std::function<void(const QRect& ink)> check;
    };
    const Case cases[] = {
        {"left", SS_LEFT, "Hi", [](const QRect& ink) { EXPECT_LT(ink.left(), 4); EXPECT_LT(ink.top(), 6); }},
        {"centre", SS_CENTER, "Hi",
         [](const QRect& ink) { EXPECT_NEAR(ink.center().x(), 100, 2); EXPECT_LT(ink.top(), 6); }},
        {"right", SS_RIGHT, "Hi", [](const QRect& ink) { EXPECT_GT(ink.right(), 195); EXPECT_LT(ink.top(), 6); }},
        {"left wraps", SS_LEFT, longText, [=](const QRect& ink) { EXPECT_GT(ink.height(), lineHeight + 4); }},
        {"no word wrap", SS_LEFTNOWORDWRAP, longText,
         [=](const QRect& ink) { EXPECT_LE(ink.height(), lineHeight); EXPECT_EQ(ink.right(), 199); }},
        {"centre image, one line", SS_CENTERIMAGE, "Hi",
         [](const QRect& ink) { EXPECT_NEAR(ink.center().x(), 100, 2); EXPECT_NEAR(ink.center().y(), 30, 3); }},
        {"centre image, one line, never wrapped", SS_CENTERIMAGE, longText,
         [=](const QRect& ink) { EXPECT_LE(ink.height(), lineHeight); }},
        {"centre image with CR LF", SS_CENTERIMAGE, "Hi\r\nHo",
         [=](const QRect& ink) {
             // A line break turns off the vertical centring: the text stays centred across but
             // starts at the top and takes more than one line.
             EXPECT_NEAR(ink.center().x(), 100, 2);
             EXPECT_LT(ink.top(), 6);
             EXPECT_GT(ink.height(), lineHeight);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpaqueLabel l;
        l.label.ModifyStyle(SS_TYPEMASK, c.style);
        l.label.SetLabelText(c.text);
        c.check(l.Ink());
    }
}

TEST(Label, TabsExpandExceptInCentredImageTextWithLineBreaks)
{
    const auto width = [](std::uint32_t style, const QString& text) {
        OpaqueLabel l;
        l.label.ModifyStyle(SS_TYPEMASK, style);
        l.label.SetLabelText(text);
        return l.Ink().width();
    };
    EXPECT_GT(width(SS_LEFT, "A\tB"), width(SS_LEFT, "A B") + 20);
    EXPECT_EQ(width(SS_CENTERIMAGE, "A\tB\r\nC"), width(SS_CENTERIMAGE, "A B\r\nC"));
}

TEST(Label, ShadowFollowsOnePixelOffAndRotationTurnsAboutTheCentre)
{
    OpaqueLabel plain;
    plain.label.SetLabelText("Shadow");
    const QRect text = plain.Ink();
    for (const bool raised : {true, false}) {
        SCOPED_TRACE(raised);
        OpaqueLabel l;
        l.label.SetLabelText("Shadow");
        l.label.SetShadowText(true, raised).SetShadowColor(QColor(255, 0, 0));
        // A raised shadow lies one pixel right and down, the other kind one pixel left and up.
        // Pure red is matched, so the black text stays out of the box.
        const int offset = raised ? 1 : -1;
        EXPECT_EQ(InkOf(Render(l.label), QColor(255, 0, 0)), text.translated(offset, offset));
    }

    OpaqueLabel turned({120, 120});
    turned.label.SetLabelText("Turned");
    turned.label.SetTextAngle(90, true);  // counter-clockwise: reads upwards from the centre
    const QRect ink = turned.Ink();
    EXPECT_GT(ink.height(), 2 * ink.width());
    // The widget is 120 square, so its centre is at 60, and text that reads upwards from there has
    // its lowest ink at about that row.
    EXPECT_NEAR(ink.bottom(), 60, 2);
    EXPECT_LT(ink.left(), 60);
    EXPECT_GE(ink.right(), 58);
}

TEST(Label, TransparentLabelPaintsOnlyItsText)
{
    const QColor parentColour(30, 90, 40);
    SolidParent parent(parentColour, {220, 80});
    CLabel label(&parent);
    label.setFont(CrispFont());
    label.setGeometry(10, 10, 200, 60);
    label.SetTransparentBackground(true).SetForeColor(QColor(240, 240, 240)).SetLabelText("Light text");

    QImage shown = Render(parent);
    const QRect area(10, 10, 200, 60);
    EXPECT_GT(CountOf(shown, QColor(240, 240, 240), area), 20);
    // The two counts add up to every pixel of the label, so a fill, frame or blended edge in a
    // third colour would fail here.
    EXPECT_EQ(CountOf(shown, parentColour, area) + CountOf(shown, QColor(240, 240, 240), area), 200 * 60);

    label.SetTransparentBackground(false);  // opaque again: the face colour fills the label
    shown = Render(parent);
    EXPECT_EQ(CountOf(shown, parentColour, area), 0);
    EXPECT_EQ(QColor(shown.pixel(205, 65)), label.palette().color(QPalette::Button));
}

TEST(Label, BlinkingTextHidesInTheBackgroundColourOnAlternateTicks)
{
    OpaqueLabel l;
    l.label.SetLabelText("Blink");
    l.label.SetBlinkText(true);
    EXPECT_TRUE(l.Ink().isNull());  // starts in the hidden phase: white on white

    // The tick is sent by hand, and no event loop runs here, so the phase changes exactly when the
    // test says.
    QTimerEvent tick(1);
    QCoreApplication::sendEvent(&l.label, &tick);
    EXPECT_FALSE(l.Ink().isNull());
    QCoreApplication::sendEvent(&l.label, &tick);
    EXPECT_TRUE(l.Ink().isNull());

    // The last tick left the text hidden, so this shows that switching off restores it.
    l.label.SetBlinkText(false);  // the text shows again at the next paint
    EXPECT_FALSE(l.Ink().isNull());
}

TEST(Label, BlinkingOverAGradientHidesTheTextInBlack)
{
    CLabel label;
    label.setFont(CrispFont());
    label.resize(120, 30);
    label.SetBackground(QColor(200, 0, 0), QColor(0, 0, 200), true).SetForeColor(kWhite).SetLabelText("Blink");
    label.SetBlinkText(true);
    // A gradient has no single colour to hide the text in. Neither black nor white occurs between
    // these two end colours, so black pixels can be counted as text.
    const QImage hidden = Render(label);
    EXPECT_GT(CountOf(hidden, kBlack), 20);
    EXPECT_EQ(CountOf(hidden, kWhite), 0);
}

TEST(Label, ClickNotifiesTheParentOrOpensTheLink)
{
    UrlRecorder recorder;
    CLabel label;
    label.resize(200, 20);
    label.SetLabelText("https://example.com/manual");
    QSignalSpy notified(&label, &CLabel::LabelClick);

    Click(label);  // a plain label takes no clicks
    EXPECT_EQ(notified.count(), 0);
    EXPECT_TRUE(recorder.opened.isEmpty());

    label.SetOpenLink(true, true);
    Click(label);
    EXPECT_EQ(notified.count(), 1);
    EXPECT_TRUE(recorder.opened.isEmpty());

    // The first click opens the label's own text, the second the link target. SetShellLink then
    // brings the text back, although a target was set before. The signal count stays at 1, since
    // these clicks open the link instead of notifying.
    label.SetOpenLink(true, false);
    Click(label);
    label.SetLinkTarget("https://example.com/support");
    Click(label);
    label.SetShellLink(true, false);
    Click(label);
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl("https://example.com/manual"), QUrl("https://example.com/support"),
                                            QUrl("https://example.com/manual")}));

    label.SetShellLink(false, false);
    EXPECT_EQ(label.GetStyle() & SS_NOTIFY, 0u);
}

#include "LabelTest.moc"
