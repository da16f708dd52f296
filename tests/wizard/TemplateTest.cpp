// The dialog template's geometry and that every text fits its control.

#include "tests/wizard/WizardFixture.h"

#include <QFontMetrics>

using namespace solvane;
using namespace solvane::wizard;

namespace {

TEST(DialogUnits, ConvertWithTheTemplateFontsBaseUnits)
{
    EXPECT_EQ(DluToPixels(0, 0, 50, 16).size(), QSize(75, 26));
    EXPECT_EQ(DluToPixelsX(406), 609);
    EXPECT_EQ(DluToPixelsY(329), 535);
    EXPECT_EQ(DluToPixels(0, 0, 50, 16, 192).size(), QSize(150, 52));
}

class TemplateTest : public test::WizardFixture {};

TEST_F(TemplateTest, ControlsSitWhereTheTemplatePutsThem)
{
    MakeDialog();
    EXPECT_EQ(dialog_->size(), QSize(609, 535));
    for (const ControlTemplate& t : DialogControls())
        EXPECT_EQ(Get(t.id)->geometry(), DluToPixels(t.x, t.y, t.width, t.height)) << t.id;
    EXPECT_EQ(Get(IDC_NEXT)->geometry(), QRect(428, 496, 75, 26));
}

TEST_F(TemplateTest, EveryTextFitsItsRectangle)
{
    MakeDialog();
    for (const ControlTemplate& t : DialogControls()) {
        if (t.kind != ControlClass::Static && t.kind != ControlClass::CheckBox)
            continue;
        QWidget* w = Get(t.id);
        QRect area = w->rect();
        if (t.kind == ControlClass::CheckBox)
            area.setLeft(20);  // the box and its gap
        const QFontMetrics metrics(w->font());
        const QRect needed = metrics.boundingRect(area, Qt::TextWordWrap, QString::fromUtf8(t.text).remove('&'));
        EXPECT_LE(needed.width(), area.width()) << t.id << " " << t.text;
        EXPECT_LE(needed.height(), area.height()) << t.id << " " << t.text;
    }
}

}  // namespace
