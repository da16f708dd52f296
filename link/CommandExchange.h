#pragma once
// The numbered command exchange: the caller's command is put into the
// link's command area with the next sequence number, and the poll thread
// carries it to the controller and its answer back; the caller's thread
// waits for that answer, serving its clock's user meanwhile.

#include "link/LinkFields.h"
#include "platform/Clock.h"

#include <cstdint>

namespace solvane::link {

class CommandExchange {
public:
    CommandExchange(LinkFields& fields, platform::Clock& clock);

    // -1 with the whole answer in command, or 0 with command as given and
    // its result set to 0 (not answered in time, or not connected).
    std::int16_t Exchange(DeviceCommand& command);

private:
    LinkFields& fields_;
    platform::Clock& clock_;
};

}  // namespace solvane::link
