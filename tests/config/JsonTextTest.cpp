// JSON text for scripts: any bytes give a valid string, numbers JSON cannot
// hold give null.

#include "config/cli/JsonText.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>
#include <string>

namespace solvane::config::cli {
namespace {

// What a JSON parser reads back from the literal.
QString ReadBack(const std::string& literal)
{
    QJsonParseError error;
    // The literal is wrapped in an array because a QJsonDocument holds an array or object at top
    // level. An element that is not a string would come back as an empty QString.
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString("[" + literal + "]"), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << literal;
    return json.array()[0].toString();
}

TEST(JsonTextTest, AnyBytesGiveAValidString)
{
    const QString replacement(QChar(0xFFFD));
    // Each byte that is not part of valid UTF-8 becomes one U+FFFD: the cut sequence gives one,
    // the overlong form two, the surrogate three and the code point beyond the Unicode range four.
    // The NUL case passes its length of 10, since a plain literal would end at the NUL.
    const struct {
        std::string bytes;
        QString text;
    } cases[] = {
        {"plain", "plain"},
        {"\"quoted\" \\ path", "\"quoted\" \\ path"},
        {"tab\tnew\nline\x01", "tab\tnew\nline\x01"},
        {"Spacer Height (\xC2\xB5m), \xF0\x9F\x94\xAC",
         QString::fromUtf8("Spacer Height (\xC2\xB5m), \xF0\x9F\x94\xAC")},
        {"Latin-1 \xE4nderung", "Latin-1 " + replacement + "nderung"},
        {"cut \xC2", "cut " + replacement},
        {"overlong \xC0\xAF", "overlong " + replacement + replacement},
        {"surrogate \xED\xA0\x80", "surrogate " + replacement + replacement + replacement},
        {"beyond \xF4\x90\x80\x80", "beyond " + replacement + replacement + replacement + replacement},
        {std::string("nul \0 byte", 10), QString::fromUtf8("nul \0 byte", 10)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadBack(JsonString(c.bytes)), c.text) << c.bytes;
}

// DEL and the C1 controls (which XML allows in a name) are escaped like
// the controls below U+0020, so a terminal showing the JSON obeys none.
TEST(JsonTextTest, EveryControlCharacterIsEscaped)
{
    const std::string name = "del \x7f csi \xC2\x9B" "2J \xC2\xB5";
    const std::string literal = JsonString(name);
    EXPECT_EQ(literal, "\"del \\u007f csi \\u009b2J \xC2\xB5\"");
    EXPECT_EQ(ReadBack(literal), QString::fromUtf8(name.c_str()));
}

TEST(JsonTextTest, NumbersReadBackAndWhatJsonCannotHoldIsNull)
{
    EXPECT_EQ(JsonNumber(21.5), "21.5");
    EXPECT_EQ(JsonNumber(0.1), "0.1");
    EXPECT_EQ(JsonNumber(1e300), "1e+300");
    // A float must be written with a float's shortest digits; widened to double first, it would
    // show extra digits after 36.53179.
    EXPECT_EQ(JsonNumber(36.53179f), "36.53179");
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(JsonNumber(std::numeric_limits<float>::quiet_NaN()), "null");
}

}  // namespace
}  // namespace solvane::config::cli
