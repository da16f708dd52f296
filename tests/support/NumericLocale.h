#pragma once
// Sets the C library's number locale for a scope, as a Qt application does
// with the user's (under de_DE.UTF-8 a decimal comma), and puts the previous
// one back.

#include <clocale>
#include <string>

namespace solvane::test {

class NumericLocale {
public:
    explicit NumericLocale(const char* name) : previous_(std::setlocale(LC_NUMERIC, nullptr))
    {
        active_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;
    bool Active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

}  // namespace solvane::test
