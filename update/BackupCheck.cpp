#include "update/BackupCheck.h"

#include "instrument/Parameters.h"
#include "platform/NumberText.h"
#include "platform/PrintableText.h"
#include "update/Compatibility.h"

#include <cctype>
#include <cmath>

namespace solvane::update {

namespace {

// 2026-12-15T15:40:00.123Z, as TimeStamp writes it.
bool IsTimeStamp(const std::string& text)
{
    static constexpr char kShape[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != sizeof kShape - 1)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i])
            return false;
    }
    return true;
}

// Whether parameter 4 names an instrument, as the compatibility decision
// sees it: by the low 16 bits the record keeps.
bool NamesAnInstrument(std::int32_t hardwareNumber)
{
    return IsInstrumentHardwareNumber(static_cast<std::int16_t>(static_cast<std::uint32_t>(hardwareNumber) & 0xFFFFu));
}

}  // namespace

std::string Implausible(const SettingsBackup& backup)
{
    if (!IsTimeStamp(backup.time))
        return "its time \"" + platform::Printable(backup.time) + "\" is not a time this program writes";
    // Two version bytes, major and minor, give no more.
    if (!std::isfinite(backup.firmwareBefore) || backup.firmwareBefore < 0 || backup.firmwareBefore >= 256)
        return "its firmware version " + platform::NumberText(backup.firmwareBefore) + " is no firmware's";
    // A backup is taken only of an instrument the update accepted.
    if (!NamesAnInstrument(backup.hardwareNumber))
        return "its hardware number " + std::to_string(backup.hardwareNumber) + " is no instrument's";
    for (const auto& [number, value] : backup.values) {
        const instrument::ParameterInfo* row = instrument::FindParameter(static_cast<std::uint32_t>(number));
        if (row == nullptr)
            return "it holds parameter " + std::to_string(number) + ", which the instrument does not have";
        const std::string shown = "parameter " + std::to_string(number) + " (" + SettingText(number, value) + ")";
        if (number == 4) {
            if (value != static_cast<double>(backup.hardwareNumber))
                return shown + " is not its hardware number " + std::to_string(backup.hardwareNumber);
            continue;
        }
        const instrument::SettingRange range = instrument::PlausibleRange(*row);
        if (instrument::IsInteger(*row) && value != std::trunc(value))
            return shown + " is not a whole number";
        if (!std::isfinite(value))
            return shown + " is not a finite number";
        if (value < range.least || value > range.most)
            return shown + " is outside the values of the instrument's settings (" +
                   platform::NumberText(range.least) + " to " + platform::NumberText(range.most) + ")";
    }
    return {};
}

std::string NotTheInstruments(const SettingsBackup& backup, const platform::IPv4& address,
                              std::int32_t hardwareNumber)
{
    if (backup.address != address)
        return "they belong to the instrument at " + platform::FormatIPv4(backup.address);
    if (backup.hardwareNumber != hardwareNumber && NamesAnInstrument(hardwareNumber))
        return "they belong to an instrument with hardware number " + std::to_string(backup.hardwareNumber) +
               ", and this one has " + std::to_string(hardwareNumber);
    return {};
}

}  // namespace solvane::update
