#pragma once
// A program's environment as the test's own with some variables changed,
// and the vectors a spawn takes.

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

// The argument and environment vectors a spawn takes, kept alive with it.
class SpawnVectors {
public:
    SpawnVectors(const std::string& program, const std::vector<std::string>& arguments,
                 const EnvironmentChanges& changes)
        : argv_{program}, env_(EnvironmentWith(changes))
    {
        argv_.insert(argv_.end(), arguments.begin(), arguments.end());
        for (std::string& a : argv_)
            args_.push_back(a.data());
        args_.push_back(nullptr);
        for (std::string& e : env_)
            envp_.push_back(e.data());
        envp_.push_back(nullptr);
    }
    char* const* Argv() { return args_.data(); }
    char* const* Envp() { return envp_.data(); }

private:
    std::vector<std::string> argv_, env_;
    std::vector<char*> args_, envp_;
};

}  // namespace solvane::test
