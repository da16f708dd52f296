/*
 * Turns a SettingsBackup into text and back, and compares two of them. Text() writes the fields
 * and then the values, and WithChecksum closes the result with a hash of all that precedes it.
 * ParseBackup goes the other way: it proves the hash first, reads the lines in whatever order they
 * stand, then checks that nothing required is absent, and returns either a full backup or one
 * reason for refusal. SettingText and ReadFloat must agree on the number forms, since a value has
 * to survive the round trip bit for bit.
 */
#include "update/SettingsBackup.h"

#include "instrument/Parameters.h"
#include "platform/NumberText.h"
#include "platform/Sha256.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace solvane::update {

namespace {

// Each line starts with '#', which ParseBackup skips; the checksum still covers them.
constexpr char kHeader[] =
    "# Instrument settings kept by the Solvane firmware update tool before an update.\n"
    "# Offered for writing back when the tool next connects to this instrument.\n";
// ParseBackup refuses any other number, so raising this makes backups already saved unreadable.
constexpr int kFormat = 1;

std::string Checksum(const std::string& text)
{
    return platform::Sha256Hex(text);
}

// A float in the shortest form (read as a float, not through a double, so
// that no second rounding can change it), or its bits as 0x and eight hex
// digits.
bool ReadFloat(const std::string& text, float& out)
{
    // Only the exact length of ten selects the bit form, so SettingText pads to eight digits.
    // from_chars takes no "0x" prefix in base 16, hence the start at offset 2.
    if (text.size() == 10 && text[0] == '0' && text[1] == 'x') {
        std::uint32_t bits = 0;
        const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), bits, 16);
        if (ec != std::errc() || end != text.data() + text.size())
            return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts words such as "inf" and "nan"; these are refused, so a non-finite
    // value can come in only as bits. On refusal, out keeps its old value.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// The whole text must be the number: "12x", "+5", an empty text or one too large for long long
// fails.
bool ReadInt(const std::string& text, long long& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Dereferences the lookup unchecked, so callers must first make sure the number is in the table.
const instrument::ParameterInfo& Row(int number)
{
    return *instrument::FindParameter(static_cast<std::uint32_t>(number));
}

// The value an integer parameter has on the instrument, from its 32 bits.
double IntegerValue(const instrument::ParameterInfo& row, std::uint32_t bits)
{
    // The bits 0xffffffff give 4294967295 for an unsigned parameter and -1 for a signed one; a
    // double holds both exactly.
    if (row.encoding == instrument::WireEncoding::UInt32)
        return static_cast<double>(bits);
    return static_cast<double>(static_cast<std::int32_t>(bits));
}

// Three decimals, as the instrument's texts give a version, when that reads
// back as the same float; otherwise the fewest digits that do.
std::string FirmwareText(float version)
{
    const std::string text = platform::VersionText(version);
    float back = 0;
    if (ReadFloat(text, back) && std::memcmp(&back, &version, 4) == 0)
        return text;
    return platform::NumberText(version);
}

bool SameValue(int number, double a, double b)
{
    const auto& row = Row(number);
    if (instrument::IsInteger(row))
        return instrument::IntegerBits(row, a) == instrument::IntegerBits(row, b);
    return instrument::SameFloatBits(a, b);
}

}  // namespace

std::string SettingText(int number, double value)
{
    const auto* row = instrument::FindParameter(static_cast<std::uint32_t>(number));
    if (row != nullptr && instrument::IsInteger(*row)) {
        // Going through the 32 bits prints the number the instrument would hold, not the double as
        // passed in.
        const double exact = IntegerValue(*row, instrument::IntegerBits(*row, value));
        return std::to_string(static_cast<long long>(exact));
    }
    // A number the table does not know is also written as a float.
    const float f = instrument::AsFloat(value);
    if (std::isfinite(f))
        return platform::NumberText(f);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(bits));
    return text;
}

bool SameContents(const SettingsBackup& a, const SettingsBackup& b)
{
    // The sizes must match before the loop below, which tests only the first iterator for its end.
    // The firmware is compared as bytes, so 0 and -0 differ and equal NaN bits match.
    if (a.completed != b.completed || a.address != b.address || a.hardwareNumber != b.hardwareNumber ||
        std::memcmp(&a.firmwareBefore, &b.firmwareBefore, 4) != 0 || a.time != b.time ||
        a.values.size() != b.values.size())
        return false;
    // Both maps are sorted by number, so walking them in step pairs equal parameters. A number
    // outside the table makes the backups differ, and testing for it first keeps SameValue's
    // lookup valid.
    for (auto i = a.values.begin(), j = b.values.begin(); i != a.values.end(); ++i, ++j)
        if (i->first != j->first || instrument::FindParameter(static_cast<std::uint32_t>(i->first)) == nullptr ||
            !SameValue(i->first, i->second, j->second))
            return false;
    return true;
}

std::string SettingsBackup::Text() const
{
    std::ostringstream out;
    out << kHeader;
    out << "format: " << kFormat << "\n";
    out << "status: " << (completed ? "completed" : "unfinished") << "\n";
    out << "address: " << platform::FormatIPv4(address) << "\n";
    out << "hardware: " << hardwareNumber << "\n";
    out << "firmware-before: " << FirmwareText(firmwareBefore) << "\n";
    out << "time: " << time << "\n";
    for (const auto& [number, value] : values) {
        out << "parameter " << number << ": " << SettingText(number, value) << "\n";
    }
    return WithChecksum(out.str());
}

// A non-empty body must end in a newline, or the checksum would not start a line and ParseBackup
// would refuse the text.
std::string WithChecksum(const std::string& body)
{
    return body + "checksum: " + Checksum(body) + "\n";
}

ParsedBackup ParseBackup(const std::string& text)
{
    auto refuse = [](std::string why) { return ParsedBackup{std::nullopt, std::move(why)}; };
    // The last occurrence counts, and it must begin a line.
    const std::size_t at = text.rfind("checksum: ");
    if (at == std::string::npos || (at != 0 && text[at - 1] != '\n'))
        return refuse("it has no checksum line");
    const std::string body = text.substr(0, at);
    std::string sum = text.substr(at + 10);
    // One final newline is optional; anything else after the sum makes the comparison fail.
    if (!sum.empty() && sum.back() == '\n')
        sum.pop_back();
    if (sum != Checksum(body))
        return refuse("its checksum does not match its contents (the file is damaged or was changed)");

    SettingsBackup backup;
    std::set<std::string> seen;
    std::istringstream lines(body);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        // Split at the first ": " only, so a time such as 12:30:00 stays whole.
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos)
            return refuse("line " + std::to_string(lineNumber) + " is not \"key: value\"");
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (!seen.insert(key).second)
            return refuse("\"" + key + "\" appears twice");
        long long n = 0;
        bool ok = true;
        if (key == "format") {
            ok = ReadInt(value, n) && n == kFormat;
        } else if (key == "status") {
            ok = value == "completed" || value == "unfinished";
            backup.completed = value == "completed";
        } else if (key == "address") {
            const auto ip = platform::ParseIPv4(value);
            ok = ip.has_value();
            if (ok)
                backup.address = *ip;
        } else if (key == "hardware") {
            ok = ReadInt(value, n) && n >= INT32_MIN && n <= INT32_MAX;
            // An out-of-range n is cast here too, but the check of ok after the chain discards the
            // backup.
            backup.hardwareNumber = static_cast<std::int32_t>(n);
        } else if (key == "firmware-before") {
            // ReadFloat lets NaN bits through, so finiteness is tested again for the firmware.
            ok = ReadFloat(value, backup.firmwareBefore) && std::isfinite(backup.firmwareBefore);
        } else if (key == "time") {
            ok = !value.empty();
            backup.time = value;
        } else if (key.rfind("parameter ", 0) == 0) {
            long long number = -1;
            // The range is tested before the number indexes the table. Parameter 10 is refused
            // because its value is carried as firmware-before.
            ok = ReadInt(key.substr(10), number) && number >= 0 && number < instrument::kParameterCount &&
                 instrument::kParameterTable[static_cast<std::size_t>(number)].kept && number != 10;
            double v = 0;
            if (ok && instrument::IsInteger(Row(static_cast<int>(number)))) {
                // Accepts both signed and unsigned spellings of 32 bits: for an unsigned
                // parameter, -1 becomes 0xffffffff and so 4294967295.
                ok = ReadInt(value, n) && n >= INT32_MIN && n <= UINT32_MAX;
                v = IntegerValue(Row(static_cast<int>(number)), static_cast<std::uint32_t>(n));
            } else if (ok) {
                float f = 0;
                ok = ReadFloat(value, f);
                v = instrument::FloatValue(f);
            }
            // "parameter 2" and "parameter 02" are one parameter: never two values.
            if (ok && !backup.values.emplace(static_cast<int>(number), v).second)
                return refuse("parameter " + std::to_string(number) + " appears twice");
        } else {
            return refuse("line " + std::to_string(lineNumber) + " has an unknown key \"" + key + "\"");
        }
        if (!ok)
            return refuse("line " + std::to_string(lineNumber) + " (\"" + key + "\") has an invalid value");
    }
    // Without this, an absent status line would pass as unfinished, the field's default.
    for (const char* required : {"format", "status", "address", "hardware", "firmware-before", "time"})
        if (seen.count(required) == 0)
            return refuse(std::string("it has no \"") + required + "\" line");
    // A partial set is refused, so a restore never works from a backup that lacks a kept
    // parameter.
    for (const auto& row : instrument::kParameterTable)
        if (row.kept && row.number != 10 && backup.values.count(row.number) == 0)
            return refuse("it has no value for parameter " + std::to_string(row.number));
    return ParsedBackup{backup, {}};
}

}  // namespace solvane::update
