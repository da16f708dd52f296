// The parser's start and stop: holders nest, on any thread, and the parser
// stops with the last one.

#include "config/DriverConfigurationLoader.h"
#include "config/XercesPlatform.h"

#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

namespace solvane::config {
namespace {

// Xerces clears its memory manager when the last reference goes.
bool ParserRuns()
{
    return xercesc::XMLPlatformUtils::fgMemoryManager != nullptr;
}

TEST(XercesPlatformTest, HoldersOnSeveralThreadsNestAndTheLastOneStopsTheParser)
{
    ASSERT_FALSE(ParserRuns()) << "something else holds the parser";
    constexpr std::string_view document =
        "<DriverConfiguration><SeparationDeviceConfig><SeparationDevice id=\"1\" Name=\"x\">"
        "<Parameter Name=\"Length\"><Type>Number</Type><CurrentValue>12.5</CurrentValue></Parameter>"
        "</SeparationDevice></SeparationDeviceConfig><ParameterTypes/></DriverConfiguration>";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // Each load holds a reference of its own inside this one.
                const XercesPlatform platform;
                DriverConfiguration config;
                std::string error;
                if (!DriverConfigurationLoader().Load(bytes, config, error) || config.Devices().size() != 1)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(ParserRuns());

    {
        const XercesPlatform outer;
        { const XercesPlatform inner; }
        EXPECT_TRUE(ParserRuns()) << "the inner holder stopped the outer one's parser";
    }
    EXPECT_FALSE(ParserRuns());
}

}  // namespace
}  // namespace solvane::config
