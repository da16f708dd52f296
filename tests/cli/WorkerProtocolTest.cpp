// The lines the console's process and an update's worker exchange on
// Windows: each message read back as it was sent, text byte for byte, and
// the streams the worker writes and reads through.

#include "cli/Command.h"
#include "cli/WorkerProtocol.h"

#include <gtest/gtest.h>

#include <deque>
#include <istream>
#include <ostream>

using namespace solvane::cli;
using namespace solvane::cli::worker;

namespace {

// Encodes and decodes one message the way two processes would and hands back what arrived. The
// checks are EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a value,
// so a failed decode still has to return something.
Message RoundTrip(const Message& message)
{
    const std::string line = Encode(message);
    // The first line end must also be the last character. A line without one fails, and so does a
    // text whose own line end was left raw, since the reader would take it for two messages.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
    const std::optional<Message> back = Decode(line);
    EXPECT_TRUE(back.has_value()) << line;
    // No test sends status -999, so after a failed decode the caller's own check fails as well,
    // instead of an empty optional being read.
    return back.value_or(Exit{-999});
}

TEST(WorkerProtocolTest, EachMessageReadsBackAsSent)
{
    // Only some flags are set. The ones left alone, info and progressBar, must come back false,
    // which would show two fields being swapped on the way.
    Start start;
    start.options.addresses = {"127.1.2.3"};
    start.options.yes = true;
    start.options.json = true;
    start.options.restore = true;
    start.interactive = true;
    const Message s = RoundTrip(start);
    ASSERT_TRUE(std::holds_alternative<Start>(s));
    const Start& got = std::get<Start>(s);
    EXPECT_EQ(got.options.addresses, start.options.addresses);
    EXPECT_TRUE(got.options.yes && got.options.json && got.options.restore && got.interactive);
    EXPECT_FALSE(got.options.info || got.progressBar);
    EXPECT_FALSE(got.options.preconditionsConfirmed) << "the worker sets it itself; it is not passed";

    EXPECT_TRUE(std::holds_alternative<Interrupt>(RoundTrip(Interrupt{})));
    EXPECT_TRUE(std::holds_alternative<AnswerWanted>(RoundTrip(AnswerWanted{})));
    const Message exit = RoundTrip(Exit{130});
    ASSERT_TRUE(std::holds_alternative<Exit>(exit));
    EXPECT_EQ(std::get<Exit>(exit).status, 130);

    const Message end = RoundTrip(Answer{});
    ASSERT_TRUE(std::holds_alternative<Answer>(end));
    EXPECT_FALSE(std::get<Answer>(end).line.has_value()) << "the end of the input is no empty answer";
    // The string is given explicitly because Answer{} leaves line without a value. An empty line
    // typed by the user has to stay distinct from that.
    const Message empty = RoundTrip(Answer{std::string()});
    ASSERT_TRUE(std::holds_alternative<Answer>(empty));
    ASSERT_TRUE(std::get<Answer>(empty).line.has_value());
    EXPECT_EQ(*std::get<Answer>(empty).line, "");
}

TEST(WorkerProtocolTest, TextArrivesByteForByte)
{
    // The size is taken from the array, less the closing NUL. Built from the pointer alone, the
    // string would stop at the NUL in the middle.
    static const char kNotUtf8[] = "not UTF-8: \xe9t\xe9 \xff and a NUL \0 inside\n";
    const std::string texts[] = {
        "\r\x1b[K[=====     ] 40%  downloading the firmware",  // the bar's redraw, no line end
        "Saved in C:\\Users\\J\xc3\xbcrgen\\AppData\\Local\\solvane-fwupdate\\x.settings\n",
        std::string(kNotUtf8, sizeof kNotUtf8 - 1),
        "{\"outcome\":\"installed\",\"exitStatus\":0}\n",
        "",
    };
    // Five texts under each pairing of the two flags make 20 round trips, so a text's content
    // can't disturb its flags nor one flag the other.
    for (const bool error : {false, true})
        for (const bool progress : {false, true})
            for (const std::string& text : texts) {
                const Message back = RoundTrip(Text{error, text, progress});
                ASSERT_TRUE(std::holds_alternative<Text>(back));
                EXPECT_EQ(std::get<Text>(back).text, text);
                EXPECT_EQ(std::get<Text>(back).error, error);
                EXPECT_EQ(std::get<Text>(back).progress, progress);
            }
    const Message answer = RoundTrip(Answer{std::string("y\xe9")});
    ASSERT_TRUE(std::holds_alternative<Answer>(answer));
    EXPECT_EQ(std::get<Answer>(answer).line.value_or(""), "y\xe9");
}

TEST(WorkerProtocolTest, LinesThatAreNoMessageAreRefused)
{
    // Each line breaks one rule: a value of the wrong type, two messages in one object, byte
    // numbers outside 0 to 255, a start with nothing in it or with an address that is no string,
    // or an unknown key.
    for (const char* line : {"", "\n", "not json", "[]", "{}", "{\"exit\":\"0\"}", "{\"exit\":0,\"out\":\"x\"}",
                             "{\"interrupt\":false}", "{\"out\":[256]}", "{\"out\":[-1]}", "{\"start\":{}}",
                             "{\"start\":{\"addresses\":[1],\"yes\":true}}", "{\"what\":1}"}) {
        EXPECT_FALSE(Decode(line).has_value()) << line;
    }
    EXPECT_TRUE(Decode("{\"exit\":0}\r\n").has_value()) << "a line end of either kind";
}

// What the worker writes through its streams reaches the console's process
// in the same order, a line at a time or at a flush; what it reads asks for
// a line each time and ends where the input ends.
TEST(WorkerProtocolTest, TheWorkersStreamsSendAndAsk)
{
    std::vector<Message> sent;
    // Each message goes through Encode and Decode before it is stored, so the order and the split
    // into messages are checked on what the other side would read.
    auto send = [&](const Message& m) { sent.push_back(*Decode(Encode(m))); };
    {
        // Both buffers must outlive the streams built on them, and sent must outlive the buffers,
        // because they still send what they hold when the block ends.
        TextOut outText(false, send), errText(true, send);
        std::ostream out(&outText), err(&errText);
        // std::endl is a line end and then a flush, yet one message is expected, so a flush with
        // nothing held sends none.
        out << "Connecting to the Solvane at 127.1.2.3 ..." << std::endl;
        err << "\r[==  ] 10%" << std::flush;
        out << "half a line";
        EXPECT_EQ(sent.size(), 2u) << "nothing goes out before a line end or a flush";
        out << " and its end\nand more";
        err << "last without an end";
    }
    // The last two entries come from the end of the block. Locals are destroyed in reverse order,
    // so errText sends its rest before outText, although "and more" was written first.
    const std::vector<std::pair<bool, std::string>> expected = {
        {false, "Connecting to the Solvane at 127.1.2.3 ...\n"},
        {true, "\r[==  ] 10%"},
        {false, "half a line and its end\n"},
        {true, "last without an end"},
        {false, "and more"},
    };
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(std::holds_alternative<Text>(sent[i])) << i;
        EXPECT_EQ(std::get<Text>(sent[i]).error, expected[i].first) << i;
        EXPECT_EQ(std::get<Text>(sent[i]).text, expected[i].second) << i;
    }

    std::deque<std::optional<std::string>> answers = {"y", "", std::nullopt};
    int asked = 0;
    // The answers carry no line end. LinesIn has to supply it, or getline would take the empty
    // answer for the end of the input.
    LinesIn lines([&] {
        ++asked;
        auto a = answers.front();
        answers.pop_front();
        return a;
    });
    std::istream in(&lines);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "y");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(std::getline(in, line));
    // Three reads, three questions: nothing is asked ahead of need, and the end of the input is
    // asked for once.
    EXPECT_EQ(asked, 3);
}

// Every control character in a JSON result is escaped, DEL and the C1
// controls too, and the values read back exactly.
TEST(JsonResult, EscapesEveryControlCharacterAndKeepsTheValue)
{
    // The literal is split before "2J" because a hex escape takes every hex digit that follows.
    // The bytes C2 9B are the C1 control U+009B, while C2 B5 is U+00B5, past that range, and stays
    // unescaped.
    const std::string value = "a\x1b]0;x\x07\x7f\xc2\x9b" "2J\xc2\xb5";
    const std::string text = Dump(Json{{"file", value}});
    EXPECT_EQ(text, R"({"file":"a\u001b]0;x\u0007\u007f\u009b2J)" "\xc2\xb5\"}");
    // With false as the last argument, a parse error gives a discarded value instead of an
    // exception, and the is_object check catches it.
    const Json back = Json::parse(text, nullptr, false);
    ASSERT_TRUE(back.is_object()) << text;
    EXPECT_EQ(back.value("file", ""), value);
}

// A progress goes as a message of its own, which a newer one may overtake
// on its way, behind what its stream held before it.
TEST(WorkerProtocolTest, AProgressGoesAsAMessageOfItsOwn)
{
    std::vector<Message> sent;
    {
        TextOut errText(true, [&](const Message& m) { sent.push_back(*Decode(Encode(m))); });
        std::ostream err(&errText);
        // Without a line end this text stays in the buffer, so WriteProgress has to send it first,
        // as an ordinary message without the progress flag.
        err << "before it";
        solvane::platform::WriteProgress(err, "\r[=== ] 30%");
    }
    ASSERT_EQ(sent.size(), 2u);
    const auto* first = std::get_if<Text>(&sent[0]);
    const auto* second = std::get_if<Text>(&sent[1]);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(first->text, "before it");
    EXPECT_FALSE(first->progress);
    EXPECT_EQ(second->text, "\r[=== ] 30%");
    EXPECT_TRUE(second->progress);
    EXPECT_TRUE(second->error);
}

}  // namespace
