// The XML parser starts only when a configuration query needs it, and then
// runs for as long as the driver holds the conversion, nested with any other
// holder.

#include "config/DriverConfigurationLoader.h"
#include "config/EmbeddedFocusConversion.h"
#include "link/DeviceDriver.h"

#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

namespace {

// Xerces clears its memory manager when the last reference goes.
bool ParserRuns()
{
    return xercesc::XMLPlatformUtils::fgMemoryManager != nullptr;
}

TEST(DeviceDriverXmlPlatformTest, TheParserStartsWithTheFirstConfigurationQueryAndRunsWhileTheDriverHoldsIt)
{
    ASSERT_FALSE(ParserRuns()) << "something else holds the parser";
    {
        solvane::link::DeviceDriver first;
        EXPECT_FALSE(ParserRuns()) << "a driver without a configuration query started the parser";
        first.AttachConfiguration(solvane::config::EmbeddedFocusConversion());
        EXPECT_FALSE(ParserRuns()) << "attaching the conversion read the document";
        // The carried document names no current device, so the position is 0.
        EXPECT_EQ(first.FocusPositionPercent(30.0f), 0.0f);
        EXPECT_TRUE(ParserRuns());
        {
            solvane::link::DeviceDriver second;
            second.AttachConfiguration(solvane::config::EmbeddedFocusConversion());
            second.FocusPositionPercent(30.0f);
        }
        EXPECT_TRUE(ParserRuns()) << "the second driver stopped the first one's parser";

        solvane::config::DriverConfiguration config;
        std::string error;
        EXPECT_TRUE(solvane::config::DriverConfigurationLoader().LoadEmbedded(config, error)) << error;
        EXPECT_TRUE(ParserRuns()) << "a load stopped the driver's parser";
    }
    EXPECT_FALSE(ParserRuns());
}

}  // namespace
