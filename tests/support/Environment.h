#pragma once
// A program's environment as the test's own with some variables changed.

#include <unistd.h>  // environ

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace solvane::test {

// Changes to the test's own environment: a value sets, nullopt unsets.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

inline std::vector<std::string> EnvironmentWith(const EnvironmentChanges& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!changes.contains(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value)
            env.push_back(name + "=" + *value);
    return env;
}

}  // namespace solvane::test
