#include "cli/WorkerProtocol.h"

#include <nlohmann/json.hpp>

namespace solvane::cli::worker {

namespace {

using Json = nlohmann::json;

// A string as JSON, or its bytes when it is not UTF-8 (a path or system
// text in another code page): the console shows what it would have shown.
Json TextValue(const std::string& text)
{
    // dump throws a type_error on text that is not UTF-8, so this trial run picks the form: the
    // lone byte 0xFC goes out as [252], while valid text stays a string.
    try {
        (void)Json(text).dump();
        return text;
    } catch (const Json::type_error&) {
        Json bytes = Json::array();
        for (const unsigned char c : text)
            bytes.push_back(c);
        return bytes;
    }
}

std::optional<std::string> FromTextValue(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (!value.is_array())
        return std::nullopt;
    std::string text;
    for (const Json& b : value) {
        // The parser stores non-negative integers as unsigned, so a negative number, a fraction or
        // a string among the bytes refuses the whole value.
        if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
            return std::nullopt;
        text += static_cast<char>(b.get<unsigned>());
    }
    return text;
}

}  // namespace

std::string Encode(const Message& message)
{
    Json j = std::visit(
        [](const auto& m) -> Json {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Start>) {
                Json addresses = Json::array();
                for (const std::string& a : m.options.addresses)
                    addresses.push_back(a);
                return {{"start",
                         {{"addresses", addresses},
                          {"yes", m.options.yes},
                          {"json", m.options.json},
                          {"info", m.options.info},
                          {"restore", m.options.restore},
                          {"interactive", m.interactive},
                          {"progressBar", m.progressBar}}}};
            } else if constexpr (std::is_same_v<T, Interrupt>) {
                return {{"interrupt", true}};
            } else if constexpr (std::is_same_v<T, Answer>) {
                return m.line ? Json{{"line", TextValue(*m.line)}} : Json{{"endOfInput", true}};
            } else if constexpr (std::is_same_v<T, Text>) {
                const char* key = m.progress ? (m.error ? "errProgress" : "outProgress") : (m.error ? "err" : "out");
                return {{key, TextValue(m.text)}};
            } else if constexpr (std::is_same_v<T, AnswerWanted>) {
                return {{"readLine", true}};
            } else {
                return {{"exit", m.status}};
            }
        },
        message);
    return j.dump() + "\n";
}

std::optional<Message> Decode(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    const Json j = Json::parse(line, nullptr, false);
    if (!j.is_object() || j.size() != 1)
        return std::nullopt;
    // The iterator itself, not a reference into a temporary range.
    const auto first = j.begin();
    const std::string key = first.key();
    const Json& value = first.value();
    try {
        if (key == "start" && value.is_object()) {
            Start s;
            for (const Json& a : value.at("addresses"))
                s.options.addresses.push_back(a.get<std::string>());
            s.options.yes = value.at("yes").get<bool>();
            s.options.json = value.at("json").get<bool>();
            s.options.info = value.at("info").get<bool>();
            s.options.restore = value.at("restore").get<bool>();
            s.interactive = value.at("interactive").get<bool>();
            s.progressBar = value.at("progressBar").get<bool>();
            return s;
        }
        if (key == "interrupt" && value == true)
            return Interrupt{};
        if (key == "endOfInput" && value == true)
            return Answer{};
        if (key == "line") {
            if (auto text = FromTextValue(value))
                return Answer{std::move(*text)};
            return std::nullopt;
        }
        if (key == "out" || key == "err" || key == "outProgress" || key == "errProgress") {
            if (auto text = FromTextValue(value))
                return Text{key.front() == 'e', std::move(*text), key.ends_with("Progress")};
            return std::nullopt;
        }
        if (key == "readLine" && value == true)
            return AnswerWanted{};
        if (key == "exit" && value.is_number_integer())
            return Exit{value.get<int>()};
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

TextOut::TextOut(bool error, std::function<void(const Message&)> send) : error_(error), send_(std::move(send)) {}

TextOut::~TextOut()
{
    HandWhole(true);
}

void TextOut::Hand(std::string text, bool progress)
{
    send_(Text{error_, std::move(text), progress});
}

LinesIn::LinesIn(std::function<std::optional<std::string>()> next) : next_(std::move(next)) {}

LinesIn::int_type LinesIn::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const std::optional<std::string> line = next_();
    if (!line)
        return traits_type::eof();
    // The line end is put back for getline to find, and an empty answer still gives one character
    // to read. setg comes after, since the assignment can move the buffer.
    line_ = *line + "\n";
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(*gptr());
}

}  // namespace solvane::cli::worker
