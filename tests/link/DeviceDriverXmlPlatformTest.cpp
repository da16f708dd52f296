// The facade holds the XML parser for its whole life, nested with any other
// holder.

#include "config/DriverConfigurationLoader.h"
#include "link/DeviceDriver.h"

#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

namespace {

// Xerces clears its memory manager when the last reference goes.
bool ParserRuns()
{
    return xercesc::XMLPlatformUtils::fgMemoryManager != nullptr;
}

TEST(DeviceDriverXmlPlatformTest, TheParserRunsWhileADriverLives)
{
    ASSERT_FALSE(ParserRuns()) << "something else holds the parser";
    {
        solvane::link::DeviceDriver first;
        EXPECT_TRUE(ParserRuns());
        { solvane::link::DeviceDriver second; }
        EXPECT_TRUE(ParserRuns()) << "the second driver stopped the first one's parser";

        solvane::config::DriverConfiguration config;
        std::string error;
        EXPECT_TRUE(solvane::config::DriverConfigurationLoader().LoadEmbedded(config, error)) << error;
        EXPECT_TRUE(ParserRuns()) << "a load stopped the driver's parser";
    }
    EXPECT_FALSE(ParserRuns());
}

}  // namespace
