// What each custom control tells assistive technology, as Qt hands it to
// the platform's bridge (AT-SPI on Linux): its role, its name, its state
// and what it says when its text changes.

#include "widgets/CButtonST.h"
#include "widgets/CIPAddressCtrl.h"
#include "widgets/CLabel.h"
#include "widgets/WCheckBox.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

using namespace solvane::widgets;

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

QAccessibleInterface* Describe(QObject* object)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(a, nullptr);
    return a;
}

}  // namespace

TEST(Accessibility, LabelReadsAsStaticTextNamedByWhatItPaints)
{
    struct Case {
        QString text;
        QString name;
    };
    const Case cases[] = {
        {"Update Process finished", "Update Process finished"},
        {"&Back", "Back"},               // the underlined letter is drawing only
        {"Fish && Chips", "Fish & Chips"},  // a doubled ampersand is one
        {"Two\r\nlines", "Two\nlines"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        CLabel label;
        label.SetLabelText(c.text);
        QAccessibleInterface* a = Describe(&label);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::StaticText);
        EXPECT_EQ(a->text(QAccessible::Name), c.name);
    }
}

// The event that tells a reader so is sent through the platform's bridge,
// which the offscreen platform lacks: AccessibilityEventsTest.cpp hears it
// on an X display, and the screen-reader test in a real window as well.
TEST(Accessibility, LabelIsRenamedWithItsText)
{
    CLabel label;
    label.SetLabelText(QStringLiteral("Update in Process ..."));
    QAccessibleInterface* a = Describe(&label);
    ASSERT_NE(a, nullptr);
    label.SetLabelText(QStringLiteral("Update Process finished"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Update Process finished"));
}

TEST(Accessibility, ButtonAndCheckBoxKeepTheirCaptionsAndState)
{
    CButtonST button(QStringLiteral("&Cancel"));
    button.SetTransparentMode();
    QAccessibleInterface* b = Describe(&button);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->role(), QAccessible::Button);
    EXPECT_EQ(b->text(QAccessible::Name), QStringLiteral("Cancel"));

    WCheckBox box(QStringLiteral("Don't power down this PC or your Solvane while updating the system."));
    box.resize(220, 40);
    QAccessibleInterface* c = Describe(&box);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->role(), QAccessible::CheckBox);
    EXPECT_EQ(c->text(QAccessible::Name), box.text());
    EXPECT_FALSE(c->state().checked);
    // A click anywhere on its wrapped text checks it, and it reads so.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(200, 30));
    ASSERT_TRUE(box.isChecked()) << "the click did not reach the box";
    EXPECT_TRUE(c->state().checked);
}

TEST(Accessibility, AddressReadsAsOneGroupOfFourFieldsThatSayTheirOctet)
{
    CIPAddressCtrl address;
    address.resize(190, 20);
    address.SetAddress(192, 168, 0, 100);
    QAccessibleInterface* group = Describe(&address);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("IP address"));
    // Only the fields: the dots between them are drawing.
    ASSERT_EQ(group->childCount(), 4);
    const QString octets[] = {"192", "168", "0", "100"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* field = group->child(i);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->object(), address.Fields()[static_cast<std::size_t>(i)]);
        EXPECT_EQ(field->role(), QAccessible::EditableText);
        EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("Octet %1 of 4").arg(i + 1));
        EXPECT_EQ(field->text(QAccessible::Value), octets[i]);
        EXPECT_EQ(group->indexOfChild(field), i);
    }
    EXPECT_EQ(group->child(4), nullptr);
    EXPECT_EQ(group->indexOfChild(group), -1);
}
