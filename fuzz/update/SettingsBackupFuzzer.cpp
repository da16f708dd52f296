// Any text given to the settings backup reader: it must not crash, and what
// it accepts, written again and read back, holds the same values (floats bit
// for bit), so a backup that is saved again never changes what would be
// written to the instrument. What it believes (Implausible says nothing)
// writes back only finite values within the instrument's ranges, and its
// hardware number whole.
//
// The first byte chooses how the rest is read: odd, as it is (so damaged
// checksums are tried too); even, as the body of a backup that gets its
// checksum line added, so that mutations reach the lines behind it.

#include "instrument/Parameters.h"
#include "update/BackupCheck.h"
#include "update/SettingsBackup.h"
#include "update/WriteBack.h"

#include <cmath>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace solvane::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = (data[0] & 1) != 0 ? rest : WithChecksum(rest);
    const ParsedBackup parsed = ParseBackup(text);
    if (!parsed.backup) {
        if (parsed.error.empty())
            std::abort();  // a refusal always says why
        return 0;
    }
    const std::string again = parsed.backup->Text();
    const ParsedBackup reread = ParseBackup(again);
    if (!reread.backup || !SameContents(*reread.backup, *parsed.backup))
        std::abort();
    // Written a second time, the text no longer changes.
    if (reread.backup->Text() != again)
        std::abort();
    const SettingsBackup& b = *parsed.backup;
    NotTheInstruments(b, b.address, b.hardwareNumber);
    if (!Implausible(b).empty())
        return 0;
    for (const auto& [number, value] : WrittenBack(b.values, b.firmwareBefore)) {
        const auto* row = solvane::instrument::FindParameter(static_cast<std::uint32_t>(number));
        if (row == nullptr || !std::isfinite(value))
            std::abort();
        const auto range = solvane::instrument::PlausibleRange(*row);
        if (number == 4 ? value != b.hardwareNumber : (value < range.least || value > range.most))
            std::abort();
    }
    return 0;
}
