/*
 * Drives the address control through real key events and through its setters, then compares the
 * four bytes and the filled-field count that GetAddress reports. The typed cases need the control
 * shown and focused first, because the keys go to whichever child holds the focus. Setting and
 * clearing need neither.
 */
#include "widgets/CIPAddressCtrl.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <array>

using namespace solvane::widgets;

namespace {

// Types into whichever field has the focus, as a user would.
void Type(CIPAddressCtrl& field, const QString& text)
{
    // The focus is looked up again for each key, so when the control moves on after a dot or a
    // third digit, the next digit lands in the new field.
    for (const QChar c : text)
        QTest::keyClick(field.focusWidget(), c.toLatin1());
}

std::array<int, 5> Address(const CIPAddressCtrl& field)
{
    std::uint8_t b[4] = {};
    const int filled = field.GetAddress(b[0], b[1], b[2], b[3]);
    return {b[0], b[1], b[2], b[3], filled};
}

}  // namespace

TEST(IPAddressCtrl, TypedAddressesReadBackWithEmptyFieldsAsZero)
{
    struct Case {
        const char* typed;
        bool blank;
        std::array<int, 5> address;  // four bytes, then the number of filled fields
    };
    const Case cases[] = {
        {"", true, {0, 0, 0, 0, 0}},
        {"192.168", false, {192, 168, 0, 0, 2}},
        {"1..7", false, {1, 7, 0, 0, 2}},  // a dot in an empty field is swallowed
        {"10.0.0.5", false, {10, 0, 0, 5, 4}},
        {"192168001042", false, {192, 168, 1, 42, 4}},  // a third digit moves on
        {"1a2.b3-4", false, {12, 34, 0, 0, 2}},          // only digits go in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CIPAddressCtrl field;
        field.show();
        field.setFocus();
        Type(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field.IsBlank(), c.blank);
        EXPECT_EQ(Address(field), c.address);
    }
}

TEST(IPAddressCtrl, ValueAbove255IsClampedWithANote)
{
    CIPAddressCtrl field;
    field.show();
    field.setFocus();
    QSignalSpy clamped(&field, &CIPAddressCtrl::ValueClamped);
    // The third digit completes 300 in the second field, which is index 1. The address then holds
    // 255, while the signal carries the index and the 300 as typed.
    Type(field, "10.300");
    EXPECT_EQ(Address(field), (std::array<int, 5>{10, 255, 0, 0, 2}));
    ASSERT_EQ(clamped.count(), 1);
    EXPECT_EQ(clamped.at(0).at(0).toInt(), 1);
    EXPECT_EQ(clamped.at(0).at(1).toInt(), 300);
}

TEST(IPAddressCtrl, SetAndClear)
{
    CIPAddressCtrl field;
    field.SetAddress(172, 16, 0, 1);
    EXPECT_FALSE(field.IsBlank());
    EXPECT_EQ(Address(field), (std::array<int, 5>{172, 16, 0, 1, 4}));
    field.ClearAddress();
    EXPECT_TRUE(field.IsBlank());
    EXPECT_EQ(Address(field), (std::array<int, 5>{0, 0, 0, 0, 0}));
}
