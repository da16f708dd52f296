#pragma once
// Writing the settings of an unfinished earlier update back to the
// instrument: finding the backup to offer when a front-end connects, and
// writing it with the same confirmed-write rules as the update's own
// write-back. A damaged backup, or one of another instrument, is refused and
// never written.

#include "link/DeviceDriver.h"
#include "platform/Clock.h"
#include "update/BackupStore.h"

#include <optional>
#include <string>
#include <vector>

namespace solvane::update {

struct RestoreOffer {
    // The newest usable unfinished backup of this instrument.
    std::optional<BackupStore::Found> backup;
    // Why other saved settings for this address are not used, one text each.
    std::vector<std::string> refusals;
};

// Matches by address and hardware number.
RestoreOffer FindRestoreOffer(const BackupStore& store, const platform::IPv4& address, std::int16_t hardwareNumber);

// The same, for the instrument as just read: a backup whose values the
// instrument already holds is marked completed instead of offered, so that
// those values are never offered later over ones changed since.
RestoreOffer FindRestoreOffer(const BackupStore& store, const platform::IPv4& address,
                              const instrument::DeviceParameters& current);

// The question a front-end asks before it writes.
std::string RestoreQuestion(const BackupStore::Found& backup);

struct RestoreResult {
    bool restored = false;
    std::string message;
};

// Loads and checks the file again, writes its values to the connected
// instrument, and marks it completed when every value was confirmed, or
// at once, writing nothing, when the instrument already holds them.
RestoreResult RestoreSettings(link::DeviceDriver& driver, const platform::IPv4& address,
                              const std::filesystem::path& file, platform::Clock& clock);

}  // namespace solvane::update
