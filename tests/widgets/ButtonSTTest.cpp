/*
 * Renders image buttons on a parent of one solid colour and looks for that colour, the image and
 * the caption colours in the result. NextButton holds a fully set up button, and its Shown cuts
 * the button out of the rendered parent, so transparent parts can be told from painted ones. Hover
 * and Leave send the events themselves, which makes the state independent of the real pointer.
 * Further tests cover image placement, the results of loading images, the focus after disabling,
 * clicks and a change of system colours.
 */
#include "WidgetPixels.h"
#include "resources/Resources.h"
#include "widgets/CButtonST.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace solvane::widgets;
using namespace solvane::widgets::test;

namespace {

const QColor kBehind(200, 0, 200);  // stands for the dialog's picture; no button image holds it
const QColor kLight(240, 240, 240);
const QColor kAmber(236, 203, 19);
const QRect kCaptionArea(0, 0, 43, 26);  // left of the image of a 75 x 26 ImageRight button

QImage Bitmap(int id)
{
    const auto bytes = solvane::res::Find(solvane::res::ResourceType::Bitmap, id);
    // Qt's own BMP reader decodes the expected image, so a mistake in the widgets' decoding cannot
    // hide on both sides.
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "BMP").convertToFormat(QImage::Format_RGB32);
}

bool IsKey(QRgb pixel)
{
    // The top byte is masked off on both sides, because pixel() returns alpha 0xFF for an RGB32
    // image.
    return (pixel & 0xFFFFFF) == (CButtonST::ImageKeyColor & 0xFFFFFF);
}

// Where the image's key pixels show what is behind and the rest shows the
// image, compared inside the button; the first mismatch or an empty string.
std::string ImageMismatch(const QImage& shown, const QImage& image, QPoint at)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QPoint p = at + QPoint(x, y);
            // An image may be taller than the button: 28 rows placed at y = -1 cover rows -1 to 26
            // of a 26-row button, so the first and last are clipped and cannot be compared.
            if (!shown.rect().contains(p))
                continue;
            const QRgb expected = IsKey(image.pixel(x, y)) ? kBehind.rgb() : image.pixel(x, y);
            if ((shown.pixel(p) & 0xFFFFFF) != (expected & 0xFFFFFF))
                return "image pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return {};
}

void Hover(QWidget& widget)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(&widget, &enter);
}

void Leave(QWidget& widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
}

// The wizard's Next button on a plain parent.
struct NextButton {
    // The checks in here are EXPECT and not ASSERT, because a fatal assertion returns from its
    // function in a way a constructor does not allow.
    NextButton()
    {
        button->setFont(CrispFont(11));
        button->setGeometry(20, 16, 75, 26);
        // The first image is for the hovered and pressed states, the second for the normal one.
        EXPECT_EQ(button->SetImages(145, 137), 0);
        button->SetTransparentMode();
        button->SetBorderVisible(false);
        button->SetStateColor(CButtonST::TextNormal, kLight);
        button->SetStateColor(CButtonST::TextActive, kAmber);
        button->SetStateColor(CButtonST::TextFocus, kLight);
        button->SetImageAlignment(CButtonST::ImageRight);
        // Must follow SetImages, which drops a disabled image set earlier.
        EXPECT_EQ(button->SetDisabledImage(140), 0);
    }
    // The parent is rendered, not the button alone, because a transparent button needs something
    // behind it to show.
    QImage Shown() { return Render(parent).copy(button->geometry()); }

    // Declared before the button, which takes its address; as the Qt parent it also deletes the
    // button.
    SolidParent parent{kBehind, {120, 60}};
    CButtonST* button = new CButtonST(QStringLiteral("&Next"), &parent);
};

}  // namespace

TEST(ButtonST, NextButtonShowsImageAndCaptionOfItsState)
{
    // The enter function brings a fresh button into the state; at is the expected top left corner
    // of the image inside the button.
    struct Case {
        const char* name;
        std::function<void(CButtonST&)> enter;
        int image;
        QPoint at;
        QColor caption;  // invalid: embossed
    };
    // The image is 29 x 28, so it sits at x = 75 - 29 - 3 = 43 and y = (26 - 28) / 2 = -1;
    // pressing shifts it to (44, 0).
    const Case cases[] = {
        {"normal", [](CButtonST&) {}, 137, {43, -1}, kLight},
        {"hovered", [](CButtonST& b) { Hover(b); }, 145, {43, -1}, kAmber},
        {"left again", [](CButtonST& b) { Hover(b); Leave(b); }, 137, {43, -1}, kLight},
        {"pressed", [](CButtonST& b) { Hover(b); b.setDown(true); }, 145, {44, 0}, kAmber},
        {"disabled", [](CButtonST& b) { b.setEnabled(false); }, 140, {43, -1}, QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextButton next;
        c.enter(*next.button);
        const QImage shown = next.Shown();
        EXPECT_EQ(ImageMismatch(shown, Bitmap(c.image), c.at), "");
        // An invalid colour is not equal to kLight, so the disabled case also looks for kLight
        // here and must find none.
        const QColor other = c.caption == kLight ? kAmber : kLight;
        EXPECT_EQ(CountOf(shown, other, kCaptionArea), 0);
        if (c.caption.isValid()) {
            EXPECT_GT(CountOf(shown, c.caption, kCaptionArea), 10);
        } else {
            EXPECT_EQ(CountOf(shown, kLight, kCaptionArea), 0);
            // The embossed caption is drawn in two palette colours, and both must be present.
            EXPECT_GT(CountOf(shown, next.button->palette().color(QPalette::Light), kCaptionArea), 10);
            EXPECT_GT(CountOf(shown, next.button->palette().color(QPalette::Dark), kCaptionArea), 10);
        }
        // Flat and borderless: the button's edges show what is behind it.
        EXPECT_EQ(QColor(shown.pixel(0, 0)), kBehind);
        // The image ends at column 71, or 72 when pressed, so this corner is free of it in each
        // state.
        EXPECT_EQ(QColor(shown.pixel(74, 25)), kBehind);
    }
}

TEST(ButtonST, PressingMovesTheCaptionByOnePixel)
{
    NextButton next;
    // Hovering first gives the caption the same amber in both renderings; the normal caption is
    // light and would leave no amber ink to measure.
    Hover(*next.button);
    const QRect hovered = InkOf(next.Shown(), kAmber, kCaptionArea);
    next.button->setDown(true);
    const QRect pressed = InkOf(next.Shown(), kAmber, kCaptionArea);
    ASSERT_FALSE(hovered.isNull());
    EXPECT_EQ(pressed, hovered.translated(1, 1));
}

TEST(ButtonST, PrepareImageRectPlacesTheImageByAlignment)
{
    // captionArea is what remains for the text, which PrepareImageRect writes back through its
    // third argument.
    struct Case {
        std::uint8_t alignment;
        bool caption;
        bool pressed;
        QRect image;
        QRect captionArea;
    };
    const QRect item(0, 0, 75, 26);
    // With ImageLeft the image starts at 3 and the caption at 3 + 29 = 32, which leaves 43
    // columns. ImageTop centres it at (75 - 29) / 2 = 23 and leaves a caption height of 26 - 28 =
    // -2. Pressing moves the image but not the caption area. Without a caption the image is
    // centred and the area stays whole, though ImageRight gives y = 0 where the others give -1.
    const Case cases[] = {
        {CButtonST::ImageLeft, true, false, {3, -1, 29, 28}, {32, 0, 43, 26}},
        {CButtonST::ImageRight, true, false, {43, -1, 29, 28}, {3, 0, 40, 26}},
        {CButtonST::ImageTop, true, false, {23, 3, 29, 28}, {0, 28, 75, -2}},
        {CButtonST::ImageLeft, true, true, {4, 0, 29, 28}, {32, 0, 43, 26}},
        {CButtonST::ImageLeft, false, false, {23, -1, 29, 28}, item},
        {CButtonST::ImageTop, false, false, {23, -1, 29, 28}, item},
        {CButtonST::ImageRight, false, false, {23, 0, 29, 28}, item},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.alignment) + (c.caption ? " with caption" : " without caption") +
                     (c.pressed ? ", pressed" : ""));
        CButtonST button;
        button.resize(75, 26);
        button.SetImageAlignment(c.alignment);
        // Reset for each case, since the call narrows the rectangle in place.
        QRect caption = item;
        EXPECT_EQ(button.PrepareImageRect(c.caption, item, caption, c.pressed, 29, 28), c.image);
        EXPECT_EQ(caption, c.captionArea);
    }
}

TEST(ButtonST, ImageSetUpResultsAndWhatTheButtonKeeps)
{
    const QImage active = Bitmap(145);
    // The grey image is expected to be made from the active one. Key pixels keep their colour, so
    // they still count as transparent.
    QImage grey = active;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (!IsKey(grey.pixel(x, y))) {
                const QRgb p = grey.pixel(x, y);
                // The cast cuts the fraction off: (200, 100, 50) gives 124.2 and so 124. Rounding
                // instead would miss by one on many pixels.
                const int g = static_cast<int>(qGreen(p) * 0.587 + qRed(p) * 0.299 + qBlue(p) * 0.114);
                grey.setPixel(x, y, qRgb(g, g, g));
            }

    struct Case {
        const char* name;
        std::function<int(CButtonST&)> setUp;
        int result;
        QImage shown;  // null: nothing but the background where the image would be
    };
    // One image that cannot be found gives 1 and leaves the button with none, even those loaded
    // before. Passing 0 for both also clears them but counts as success.
    const Case cases[] = {
        {"missing disabled image", [](CButtonST& b) { b.SetImages(145, 137); return b.SetDisabledImage(9999); }, 1, {}},
        {"missing active image", [](CButtonST& b) { return b.SetImages(9999, 137); }, 1, {}},
        {"missing normal image", [](CButtonST& b) { return b.SetImages(145, 9999); }, 1, {}},
        {"no images", [](CButtonST& b) { b.SetImages(145, 137); return b.SetImages(0, 0); }, 0, {}},
        {"grey normal image", [](CButtonST& b) { return b.SetImages(145, CButtonST::ImageMakeGray); }, 0, grey},
        {"disabled image lost to SetImages",
         [](CButtonST& b) {
             b.SetImages(145, 137);
             b.SetDisabledImage(140);
             const int result = b.SetImages(145, 137);
             b.setEnabled(false);
             return result;
         },
         0, Bitmap(137)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolidParent parent(kBehind, {100, 40});
        // Without a caption the image is centred, hence the position (23, -1) below.
        auto* button = new CButtonST(QString(), &parent);
        button->SetTransparentMode();
        button->setGeometry(0, 0, 75, 26);
        EXPECT_EQ(c.setUp(*button), c.result);
        const QImage shown = Render(parent).copy(0, 0, 75, 26);
        if (c.shown.isNull()) {
            // With no image, a transparent button must leave each of its 1950 pixels to the
            // parent.
            EXPECT_EQ(CountOf(shown, kBehind), 75 * 26);
        } else if (button->isEnabled()) {
            EXPECT_EQ(ImageMismatch(shown, c.shown, {23, -1}), "");
        } else {  // no disabled image left: the normal one, embossed
            // c.shown only leads into this branch; the drawn pixels are compared with the disabled
            // image, which must not appear, and searched for the emboss colour.
            EXPECT_NE(ImageMismatch(shown, Bitmap(140), {23, -1}), "");
            EXPECT_GT(CountOf(shown, button->palette().color(QPalette::Dark)), 50);
        }
    }
}

TEST(ButtonST, DisablingMovesTheFocusToTheNextControl)
{
    struct Case {
        const char* name;
        int focused;
        std::vector<int> disabled;  // in this order
        int expected;               // -1: the dialog
    };
    // In the first case the disabled button does not hold the focus, yet the focus still moves to
    // the one after it. In the last, buttons 0 and 2 are already disabled when 1 goes, so the
    // dialog itself is left with the focus.
    const Case cases[] = {
        {"focus elsewhere", 0, {1}, 2},
        {"wraps round", 2, {2}, 0},
        {"nothing left", 1, {0, 2, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        // Qt's tab order follows the order of creation, so these indices are also the order in
        // which the focus moves.
        CButtonST* buttons[] = {new CButtonST("&Back", &dialog), new CButtonST("&Next", &dialog),
                                new CButtonST("&Cancel", &dialog)};
        dialog.show();
        buttons[c.focused]->setFocus();
        for (const int d : c.disabled)
            buttons[d]->setEnabled(false);
        QWidget* expected = c.expected < 0 ? static_cast<QWidget*>(&dialog) : buttons[c.expected];
        // The dialog's own focusWidget() does not depend on the window being active, unlike the
        // application's.
        EXPECT_EQ(dialog.focusWidget(), expected);
    }
}

TEST(ButtonST, DoubleClickCountsAsASecondClickAndReturnClicksTheDefaultButton)
{
    QDialog dialog;
    auto* cancel = new CButtonST("&Cancel", &dialog);
    auto* next = new CButtonST("&Next", &dialog);
    next->setDefault(true);
    // Both buttons start at (0, 0); moving this one down keeps it clear of the click.
    cancel->move(0, 40);
    dialog.show();
    QSignalSpy clicks(next, &QAbstractButton::clicked);

    // Through the window, as the platform delivers a double click.
    QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, {}, next->geometry().center());
    EXPECT_EQ(clicks.count(), 2);
    // The key goes to the dialog, which passes it to its default button, bringing the count from 2
    // to 3.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 3);
}

TEST(ButtonST, SystemColourChangeResetsTheStateColours)
{
    NextButton next;
    EXPECT_GT(CountOf(next.Shown(), kLight, kCaptionArea), 10);
    // Sent to this one button, so the application's palette and other widgets are unaffected. The
    // colours set through SetStateColor must give way to the palette's ButtonText.
    QEvent systemColours(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(next.button, &systemColours);
    const QImage shown = next.Shown();
    EXPECT_EQ(CountOf(shown, kLight, kCaptionArea), 0);
    EXPECT_GT(CountOf(shown, next.button->palette().color(QPalette::ButtonText), kCaptionArea), 10);
}
