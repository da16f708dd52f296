/*
 * Turns text and numbers into JSON tokens, escaping control characters and replacing what JSON
 * cannot hold, so callers can write the results out as they are.
 */
#include "config/cli/JsonText.h"

#include "platform/NumberText.h"
#include "platform/PrintableText.h"

#include <cmath>
#include <cstdint>

namespace solvane::config::cli {

using platform::NumberText;

std::string JsonString(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string json = "\"";
    while (!text.empty()) {
        const std::size_t length = platform::Utf8SequenceLength(text, 0);
        if (length == 0) {
            // Length 0 marks an invalid sequence. Only one byte is dropped before trying again, so
            // each bad byte gives its own U+FFFD and valid text after it is kept.
            json += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        const char c = text[0];
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            json += "\\u00";
            json += kHex[(c >> 4) & 0xF];
            json += kHex[c & 0xF];
        } else if (length == 2 && static_cast<unsigned char>(c) == 0xC2 &&
                   static_cast<unsigned char>(text[1]) < 0xA0) {
            // The C1 controls, which terminals obey too.
            json += "\\u00";
            json += kHex[(static_cast<unsigned char>(text[1]) >> 4) & 0xF];
            json += kHex[text[1] & 0xF];
        } else {
            json.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return json + '"';
}

std::string JsonNumber(double value)
{
    return std::isfinite(value) ? NumberText(value) : "null";
}

std::string JsonNumber(float value)
{
    return std::isfinite(value) ? NumberText(value) : "null";
}

}  // namespace solvane::config::cli
