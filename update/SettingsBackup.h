#pragma once
// The instrument settings an update keeps, saved to a small text file before
// anything on the instrument changes, so that they survive a failed
// write-back, a crash, a power cut or a killed program.
//
// The file is plain text, one "key: value" a line, readable by an engineer;
// its last line is a checksum of the others, so a damaged or half-written
// file is refused rather than written to an instrument.

#include "platform/HostAddress.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace solvane::update {

struct SettingsBackup {
    bool completed = false;  // every value was written back and confirmed
    platform::IPv4 address{};
    std::int32_t hardwareNumber = 0;  // parameter 4, all 32 bits
    float firmwareBefore = 0;
    std::string time;  // when it was taken, UTC, ISO 8601
    // Parameter number and the value the update keeps of it, as written back
    // (floats and 32-bit integers exactly; see instrument::KeptValue).
    std::map<int, double> values;

    std::string Text() const;
};

struct ParsedBackup {
    std::optional<SettingsBackup> backup;
    std::string error;         // why the text is refused
    bool unreadable = false;   // the file was not read at all (error says why)
};

// A kept value as the backup and the journal write it: integers as
// integers (parameter 11 unsigned), finite floats in the fewest digits that
// read back the same, and a NaN or an infinity as its bits ("0x7fc00000"),
// so that it too reads back exactly.
std::string SettingText(int number, double value);

// Checks every line, the set of kept parameters and the checksum. A
// parameter 11 saved negative (as earlier versions wrote values from 2^31
// on) reads as the unsigned value the instrument has.
ParsedBackup ParseBackup(const std::string& text);

// body followed by its checksum line, as Text() ends.
std::string WithChecksum(const std::string& body);

// Whether two backups hold the same, floats compared bit for bit and
// integers as the instrument gets them.
bool SameContents(const SettingsBackup& a, const SettingsBackup& b);

}  // namespace solvane::update
