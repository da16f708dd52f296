#pragma once
// Writing kept settings back to a connected instrument, as the update does
// after the download and as a restore from a backup does: unlock the
// restricted parameters, write each value in the procedure's order, try each
// unconfirmed write three times, 200 ms apart, and take a lost link up again
// between tries.

#include "instrument/Parameters.h"
#include "link/DeviceDriver.h"
#include "platform/Clock.h"
#include "platform/HostAddress.h"
#include "update/Journal.h"

#include <functional>
#include <map>
#include <string>

namespace solvane::update {

// Parameter number and kept value, exactly (instrument::KeptValue;
// parameter 10 holds the version before).
using KeptSettings = std::map<int, double>;

// What a write-back writes, parameter by parameter: the kept values, and
// what it sets from them (13 the kept parameter 0; 15 zero when the
// firmware kept before was below 4.0). A front-end shows it before a
// restore.
KeptSettings WrittenBack(const KeptSettings& kept, float firmwareBefore);

// Whether the instrument, as the record holds it, has every kept value in
// its own parameter, each compared as a write decides whether it is needed
// (instrument::SameAsRecord). Once it runs another firmware than the one
// kept before (it was updated), also what a write-back gives it besides:
// parameter 13 the kept parameter 0, and parameter 15 zero when the firmware
// kept before was below 4.0.
bool HoldsKeptSettings(const instrument::DeviceParameters& record, const KeptSettings& kept, float firmwareBefore);

// True when every write was confirmed (or had nothing to change) and the
// parameters read back afterwards hold them all (HoldsKeptSettings): a
// controller that answers a write without taking it is caught there. progress
// gets the positions 72 to 81 of the update's bar.
bool WriteKeptSettings(link::DeviceDriver& driver, const platform::IPv4& address, const KeptSettings& kept,
                       float firmwareBefore, platform::Clock& clock, Journal& journal,
                       const std::function<void(int)>& progress = {});

}  // namespace solvane::update
