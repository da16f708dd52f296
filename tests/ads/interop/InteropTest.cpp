// The simulated controller against the npm ads-client, and our client
// against the same controller: both must see the same memory.

#include "ads/AdsLib.h"
#include "tests/support/SimHelpers.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace solvane;
using namespace solvane::ads;

namespace {

// Checks that two ADS clients see the same controller memory, in both directions. Our client
// writes at offset 300 first, then a Node script run through the shell reads that and writes at
// offset 400, which our client reads last. The script's printed lines and exit status carry its
// half of the result.
std::string RunCommand(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // With no pipe the status is -1 and the text empty, so a caller that checks for 0 fails.
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    // A longer line arrives in pieces of up to 511 characters, which the appending joins again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    *status = ::pclose(pipe);
    return out;
}

TEST(Interop, NpmAdsClientAndOurClientAgreeOnTheSimulator)
{
    ASSERT_TRUE(std::filesystem::exists(std::string(SOLVANE_INTEROP_DIR) + "/node_modules/ads-client"))
        << "run 'npm ci' in tests/ads/interop first";
    auto sim = test::StartSim();
    test::AdsPortGuard port;
    const AmsAddr addr = test::ControllerAddr(*sim);

    const std::uint8_t ours[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(AdsSyncWriteReq(&addr, 0x4020, 300, 4, ours), kNoError);

    int status = 0;
    // Standard error is folded into the pipe, so a failing script's own message shows in the
    // assertions below.
    const std::string out = RunCommand(std::string(SOLVANE_NODE) + " " + SOLVANE_INTEROP_DIR + "/interop.mjs " +
                                    sim->Address() + " 2>&1",
                                &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("read300 deadbeef"), std::string::npos) << out;
    EXPECT_NE(out.find("device Solvane BC"), std::string::npos) << out;
    EXPECT_NE(out.find("badgroup 1794"), std::string::npos) << out;  // 0x702
    EXPECT_NE(out.find("badport 6"), std::string::npos) << out;
    EXPECT_NE(out.find("ok"), std::string::npos) << out;

    std::uint8_t theirs[8] = {};
    ASSERT_EQ(AdsSyncReadReq(&addr, 0x4020, 400, 8, theirs), kNoError);
    // Bytes 1 to 8 are expected, so the zeroed buffer cannot pass unread.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(theirs[i], i + 1);
    // Stop (6), then run (5): our client sends neither here, so both came from the script.
    EXPECT_EQ(sim->WriteControlStates(), (std::vector<std::uint16_t>{6, 5}));
}

}  // namespace
