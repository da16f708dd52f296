/*
 * Renders a check box with a long caption on a coloured parent and checks that the text wraps, has
 * the set colour and leaves the background visible. WizardCheckBox builds the pair, and Shown cuts
 * the box out of the rendered parent. A second test clicks on the caption.
 */
#include "WidgetPixels.h"
#include "widgets/WCheckBox.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace solvane::widgets;
using namespace solvane::widgets::test;

namespace {

const QColor kBehind(30, 60, 110);
const QColor kLight(240, 240, 240);

struct WizardCheckBox {
    WizardCheckBox()
    {
        box->setFont(CrispFont(12));
        box->setGeometry(10, 10, 220, 40);
        box->m_textColor = kLight;
    }
    QImage Shown() { return Render(parent).copy(box->geometry()); }

    SolidParent parent{kBehind, {240, 60}};
    WCheckBox* box = new WCheckBox(
        QStringLiteral("Solvane is powered up and properly connected to the Network."), &parent);
};

}  // namespace

TEST(CheckBox, TextWrapsInItsColourOverTheParentsBackground)
{
    WizardCheckBox w;
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        w.box->setChecked(checked);
        const QImage shown = w.Shown();
        const QRect text = InkOf(shown, kLight);
        ASSERT_FALSE(text.isNull());
        // Ink taller than one line of the font plus four pixels can only come from a second line.
        EXPECT_GT(text.height(), QFontMetrics(CrispFont(12)).height() + 4);  // two lines
        EXPECT_LE(text.right(), 219);
        // Around the box and the text the parent shows through.
        EXPECT_EQ(QColor(shown.pixel(219, 0)), kBehind);
        EXPECT_EQ(QColor(shown.pixel(0, 0)), kBehind);
        EXPECT_EQ(QColor(shown.pixel(219, 39)), kBehind);
        EXPECT_GT(CountOf(shown, kBehind), 220 * 40 / 2);
    }
}

TEST(CheckBox, AClickOnTheWrappedTextTogglesTheBox)
{
    WizardCheckBox w;
    w.parent.show();
    // Both clicks land well to the right of the box itself; the second one toggles it back.
    QTest::mouseClick(w.box, Qt::LeftButton, {}, QPoint(200, 34));
    EXPECT_TRUE(w.box->isChecked());
    QTest::mouseClick(w.box, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_FALSE(w.box->isChecked());
}
