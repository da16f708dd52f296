#pragma once

namespace solvane::config {

// Kind of a separation device, from its "SepDevType" value.
enum class SepDevKind {
    Channel = 0,
    FritFlowChannel = 1,
    Fibre = 2,
    Column = 3,
    OtherDevice = 4,
};

}  // namespace solvane::config
