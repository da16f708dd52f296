/*
 * Words the sleep warning; why lands inside parentheses, so it reads best without a full stop.
 */
#include "platform/StayAwake.h"

namespace solvane::platform {

std::string SleepNotHeldOffText(const std::string& why)
{
    return "This computer could not be kept from going to sleep during the update (" + why +
           "): keep it awake until the update has finished.";
}

}  // namespace solvane::platform
