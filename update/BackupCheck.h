#pragma once
// How far a saved backup is believed. Its checksum guards against damage,
// not against a made file (anyone can compute it), so before anything of it
// is offered or written back, every kept value must be one the instrument
// could have held, and the backup must be this instrument's.

#include "platform/HostAddress.h"
#include "update/SettingsBackup.h"

#include <cstdint>
#include <string>

namespace solvane::update {

// Why the backup's contents are not believed, as text to show; empty when
// they are: its time one the program writes, the firmware before a version
// two bytes can give, the hardware number an instrument's and parameter 4
// that number (all 32 bits), each other value within its parameter's
// range and kind (instrument::PlausibleRange).
std::string Implausible(const SettingsBackup& backup);

// Why the backup is not the instrument's at address, whose parameter 4 is
// hardwareNumber (all 32 bits); empty when it is. It is offered to an
// instrument whose number is no instrument's (a reset one reports 0):
// parameter 4 is among what it gives back.
std::string NotTheInstruments(const SettingsBackup& backup, const platform::IPv4& address,
                              std::int32_t hardwareNumber);

}  // namespace solvane::update
