// Text from outside shown as text: every control character and every byte
// that is not UTF-8 escaped, everything else as it is, and showing it twice
// the same as once.

#include "platform/PrintableText.h"

#include <gtest/gtest.h>

using solvane::platform::Printable;

namespace {

TEST(PrintableText, EscapesControlsAndWhatIsNotUtf8AndNothingElse)
{
    // Some literals are split, as in "\x9b" "2J", because a hex escape takes in every hex digit
    // that follows it.
    const struct {
        const char* what;
        // A std::string, not a pointer, so that the case with a NUL keeps all its 5 bytes.
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "2026-12-15T15:40:00.123Z", "2026-12-15T15:40:00.123Z"},
        {"a window title set", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"the screen cleared", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {"a line begun", "x\n2026-12-15T15:40:00.123Z  outcome: installed", "x\\x0a2026-12-15T15:40:00.123Z  outcome: installed"},
        {"the line overwritten", "bad\rgood", "bad\\x0dgood"},
        {"a tab and a NUL", std::string("a\tb\0c", 5), "a\\x09b\\x00c"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 CSI as UTF-8", "\xc2\x9b" "2J", "\\u009b2J"},
        {"the last C1 control", "\xc2\x9f", "\\u009f"},
        {"a Latin-1 byte", "caf\xe9", "caf\\xe9"},
        {"a C1 byte alone (8-bit CSI)", "\x9b" "2J", "\\x9b2J"},
        {"a cut sequence", "\xe2\x82", "\\xe2\\x82"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"UTF-8 kept", "\xc2\xb5m \xc2\xb0" "C \xe2\x82\xac \xf0\x9f\x94\xa5 \xc2\xa0", "\xc2\xb5m \xc2\xb0" "C \xe2\x82\xac \xf0\x9f\x94\xa5 \xc2\xa0"},
        {"markup stays text", "<b>x</b> & \"y\"", "<b>x</b> & \"y\""},
        {"a backslash stays", "C:\\Users\\x1b", "C:\\Users\\x1b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Printable(c.text), c.shown) << c.what;
        // This holds because escapes are plain ASCII and a backslash is left alone; were it
        // escaped too, the second pass would change \x1b again.
        EXPECT_EQ(Printable(Printable(c.text)), c.shown) << c.what << ": shown twice";
    }
}

}  // namespace
