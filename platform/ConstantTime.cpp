#include "platform/ConstantTime.h"

namespace solvane::platform {

bool EqualInConstantTime(std::string_view presented, std::string_view expected)
{
    if (presented.size() != expected.size())
        return false;
    // Volatile, so the compiler cannot stop at the first difference.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference = difference | static_cast<unsigned char>(presented[i] ^ expected[i]);
    return difference == 0;
}

}  // namespace solvane::platform
