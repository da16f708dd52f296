#pragma once

#include "config/Entry.h"

#include <map>
#include <string>
#include <vector>

namespace solvane::config {

// A device parameter or a shared parameter type. Every value stays the
// document's text; only numeric queries convert.
struct Parameter {
    // A base type ("Number", "EntryList", "Text") or the name of a parameter type.
    std::string Type;
    // The other simple elements present: Caption, Precision, MinValue, MaxValue,
    // CurrentValue, Visible, Enabled.
    std::map<std::string, std::string> Fields;
    // In document order.
    std::vector<Entry> ValueList;

    bool operator==(const Parameter&) const = default;
};

}  // namespace solvane::config
