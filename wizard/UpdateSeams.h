#pragma once
// The wizard runs the update engine with these seams.

#include "update/UpdateSeams.h"

namespace solvane::wizard {
using update::UpdateSeams;
using update::WithDefaults;
}  // namespace solvane::wizard
