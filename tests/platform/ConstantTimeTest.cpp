/*
 * Checks that EqualInConstantTime agrees with plain string equality over near-misses of one
 * seven-character code; the time it takes is not measured here.
 */
#include "platform/ConstantTime.h"

#include <gtest/gtest.h>

#include <string>

namespace solvane::platform {

TEST(ConstantTime, EqualOnlyForTheSameLengthAndCharacters)
{
    const std::string code = "Ab3dEf9";
    struct Case {
        std::string presented;
        bool equal;
    };
    // The case with an embedded NUL is given its length, 7, because a string built from the bare
    // literal would stop after "Ab3".
    for (const Case& c : {
             Case{"Ab3dEf9", true},
             Case{"aB3DeF9", false},  // case counts
             Case{"Ab3dEf", false},
             Case{"Ab3dEf9x", false},
             Case{"Xb3dEf9", false},  // first character
             Case{"Ab3dEf8", false},  // last character
             Case{"", false},
             Case{std::string("Ab3\0Ef9", 7), false},
         })
        EXPECT_EQ(EqualInConstantTime(c.presented, code), c.equal) << c.presented;
    EXPECT_TRUE(EqualInConstantTime("", ""));
}

}  // namespace solvane::platform
