// The dialog template's geometry and that every text fits its control.

#include "tests/wizard/WizardFixture.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>

#include <cmath>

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

// The template as the wizard's documentation gives it, written out here on
// its own so that a mistyped id, text, place or state in the program's table
// shows.
struct Expected {
    int id;
    const char* kind;  // class of the control
    const char* text;
    int x, y, width, height;  // dialog units
    bool visible, enabled;
    const char* align;  // statics: "left", "centre", "centre-both", "right"
};
const Expected kTemplate[] = {
    {1006, "button", "&Cancel", 349, 305, 50, 16, true, true, ""},
    {1004, "static", "Welcome to Varnel Solvane Firmware Update", 167, 79, 232, 35, true, true, "centre-both"},
    {1002, "progress", "", 168, 170, 231, 12, false, true, ""},
    {1026, "static", "Update to Firmware-Version: ", 7, 281, 95, 8, true, true, "left"},
    {1012, "static", "4.300", 101, 282, 31, 8, true, true, "centre"},  // "Static" until the dialog opens
    {1003, "address", "", 225, 144, 127, 12, false, true, ""},
    {1013, "default-button", "&Next", 285, 305, 50, 16, true, true, ""},
    {1014, "button", "&Back", 231, 305, 50, 16, true, false, ""},
    {1015, "check", "Solvane is powered up and properly connected to the Network.", 177, 193, 222, 25, true, true, ""},
    {1016, "check",
     "All windows programs except this installer are closed. This applies especially to your HPLC software "
     "(e.g. Chemstation)",
     177, 164, 219, 25, true, true, ""},
    {1018, "static", "The Varnel Firmware Wizard will guilde you through the following steps.", 168, 119, 231, 24, true,
     true, "left"},
    {1019, "static",
     "To install the latest version onto your Solvane separation system it is necessary to follow these "
     "instructions.",
     169, 141, 230, 36, true, true, "left"},
    {1020, "static", "Check the boxes and click next to continue.", 198, 251, 207, 22, true, true, "left"},
    {1022, "static",
     "Hint: If you don't know the IP-Address, please have a look at the display of your Solvane-Device.", 169, 180,
     214, 18, false, true, "left"},
    {1023, "picture", "135", 191, 202, 192, 40, false, true, ""},
    {1024, "picture", "136", 164, 251, 28, 25, false, true, ""},
    {1025, "static", "Overall progress", 105, 158, 115, 8, false, true, "right"},
    {1027, "static", "Current SOLVANE Firmware Version:", 169, 139, 114, 8, false, true, "left"},
    {1021, "static", "Static", 285, 139, 31, 8, false, true, "centre"},
    {1017, "check", "Don't power down this PC or your Solvane while updating the system.", 177, 220, 221, 25, true,
     true, ""},
};

// Dialog units to pixels as the original platform maps a dialog rectangle:
// each edge on its own, x by 6/4 and y by 13/8 for the template font's base
// units at 96 dots per inch, rounded to the nearest pixel.
QRect Mapped(const Expected& e)
{
    auto px = [](double dlu, double base, double units) { return static_cast<int>(std::lround(dlu * base / units)); };
    const int left = px(e.x, 6, 4), right = px(e.x + e.width, 6, 4);
    const int top = px(e.y, 13, 8), bottom = px(e.y + e.height, 13, 8);
    return QRect(left, top, right - left, bottom - top);
}

TEST_F(TemplateTest, TheOpenedDialogShowsTheDocumentedTemplate)
{
    MakeDialog();
    EXPECT_EQ(dialog_->size(), QSize(609, 535));
    QWidget* previousTabStop = nullptr;
    for (const Expected& e : kTemplate) {
        SCOPED_TRACE(e.id);
        QWidget* w = Get(e.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), Mapped(e));
        EXPECT_EQ(w->isVisible(), e.visible);
        EXPECT_EQ(w->isEnabled(), e.enabled);
        const std::string kind = e.kind;
        if (kind == "button" || kind == "default-button") {
            auto* button = qobject_cast<widgets::CButtonST*>(w);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), e.text);
        } else if (kind == "check") {
            auto* box = qobject_cast<widgets::WCheckBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), e.text);
            EXPECT_FALSE(box->isChecked());
        } else if (kind == "static") {
            auto* label = qobject_cast<widgets::CLabel*>(w);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->LabelText(), e.text);
            const std::uint32_t style = label->GetStyle();
            const std::uint32_t type = style & widgets::SS_TYPEMASK;
            const std::string align = type == widgets::SS_RIGHT    ? "right"
                                      : type != widgets::SS_CENTER ? "left"
                                      : (style & widgets::SS_CENTERIMAGE) ? "centre-both"
                                                                           : "centre";
            EXPECT_EQ(align, e.align);
        } else if (kind == "picture") {
            auto* picture = qobject_cast<QLabel*>(w);
            ASSERT_NE(picture, nullptr);
            const QSize size = std::string(e.text) == "135" ? QSize(281, 62) : QSize(42, 40);
            EXPECT_EQ(picture->pixmap().size(), size);
        } else if (kind == "progress") {
            EXPECT_NE(qobject_cast<QProgressBar*>(w), nullptr);
        } else if (kind == "address") {
            EXPECT_NE(qobject_cast<widgets::CIPAddressCtrl*>(w), nullptr);
        }
        // Template order is tab order: the next control that takes the tab
        // key after the previous tab stop (and its own fields) is this one.
        if (kind == "button" || kind == "default-button" || kind == "check" || kind == "address") {
            if (previousTabStop != nullptr) {
                QWidget* next = previousTabStop->nextInFocusChain();
                while (!(next->focusPolicy() & Qt::TabFocus) || previousTabStop->isAncestorOf(next))
                    next = next->nextInFocusChain();
                EXPECT_TRUE(next == w || w->isAncestorOf(next));
            }
            previousTabStop = w;
        }
    }
    // Next is the default button; a focused push button is the default only
    // while it has the focus, as on the original platform.
    Get(IDC_CHECK_CONNECTED)->setFocus();
    EXPECT_TRUE(Get<widgets::CButtonST>(IDC_NEXT)->isDefault());
    EXPECT_FALSE(Get<widgets::CButtonST>(IDC_CANCEL)->isDefault());
}

}  // namespace

// Each control of the template tells a screen reader what it is and a name
// to say: a label its text, a picture what it shows, the progress bar its
// caption, with its value.
TEST_F(TemplateTest, EveryControlHasARoleAndANameForScreenReaders)
{
    MakeDialog();
    auto* bar = Get<QProgressBar>(IDC_PROGRESS);
    bar->setValue(40);
    for (const ControlTemplate& t : DialogControls()) {
        SCOPED_TRACE(t.id);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Get(t.id));
        ASSERT_NE(a, nullptr);
        const QString name = a->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty());
        switch (t.kind) {
        case ControlClass::PushButton:
        case ControlClass::DefaultPushButton: EXPECT_EQ(a->role(), QAccessible::Button); break;
        case ControlClass::CheckBox: EXPECT_EQ(a->role(), QAccessible::CheckBox); break;
        case ControlClass::Static:
            EXPECT_EQ(a->role(), QAccessible::StaticText);
            EXPECT_EQ(name.toStdString(), Get<widgets::CLabel>(t.id)->LabelText().toStdString());
            break;
        case ControlClass::Picture: EXPECT_EQ(a->role(), QAccessible::Graphic); break;
        case ControlClass::ProgressBar:
            EXPECT_EQ(a->role(), QAccessible::ProgressBar);
            EXPECT_EQ(name.toStdString(), FindControl(IDC_PROGRESS_CAPTION).text);
            ASSERT_NE(a->valueInterface(), nullptr);
            EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 40);
            break;
        case ControlClass::IpAddress: EXPECT_EQ(a->role(), QAccessible::Grouping); break;
        case ControlClass::List:
            // Qt's own list of rows in columns, named as the template says.
            EXPECT_EQ(a->role(), QAccessible::Tree);
            EXPECT_EQ(name.toStdString(), t.text);
            break;
        }
    }
}
