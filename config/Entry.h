#pragma once

#include <map>
#include <string>

namespace solvane::config {

// One selectable value of a parameter, with the values that go with choosing
// it (a spacer type carries its widths and outlet length).
struct Entry {
    std::string Text;
    std::map<std::string, std::string> Attributes;

    bool operator==(const Entry&) const = default;
};

}  // namespace solvane::config
