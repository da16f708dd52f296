/*
 * Checks how a device's parameters become a channel geometry, and how a percentage of the
 * channel's area becomes a position in mm, a percentage of the length and the focus position. The
 * fixture's tests start at a device id: BuildGeometry reads the configuration and its result goes
 * to the position functions. The edge tests pass hand-made geometries and need no configuration.
 * Two kinds of "nothing" are kept apart throughout: an absent geometry, when a parameter is
 * missing, and the position -1, when a geometry exists but holds no answer.
 */
#include "config/ChannelGeometry.h"
#include "config/FocusPositionForRatio.h"
#include "tests/config/ShippedConfiguration.h"

#include <gtest/gtest.h>

#include <limits>

namespace solvane::config {
namespace {

constexpr double kPi = 3.141592653589793;

class ChannelGeometryTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so parameters changed or removed in one test
    // are back in the next.
    void SetUp() override { test::LoadShipped(config); }

    DriverConfiguration config;
};

TEST_F(ChannelGeometryTest, GeometryComesFromTheDeviceKind)
{
    const struct {
        std::int32_t id;
        // In the order Length, InLength, OutLength, SpacerWidth, OutWidth. The fibre, device 100,
        // is a plain rectangle whose width is a multiple of pi.
        ChannelGeometry geometry;
    } cases[] = {
        {300, {173, 20, 3, 21.5, 3}},
        {400, {265.4, 20, 6, 21.5, 6}},
        {500, {265, 36, 4, 44, 4}},
        {100, {170, 0, 0, 0.8 * kPi, 0}},
        {900, {100, 0, 0, 10, 0}},   // a column reads nothing
        {600, {0, 0, 0, 0, 0}},      // frit-flow channels have no geometry
        {4242, {0, 0, 0, 0, 0}},     // unknown device: all zero, not none
    };
    for (const auto& c : cases) {
        const auto geometry = BuildGeometry(config, c.id);
        ASSERT_TRUE(geometry) << "device " << c.id;
        EXPECT_EQ(*geometry, c.geometry) << "device " << c.id;
    }
    // The sum of three parts: the inlet triangle 20 * 21.5 / 2 = 215, the narrowing middle 150 *
    // (21.5 + 3) / 2 = 1837.5 and the outlet triangle 3 * 3 / 2 = 4.5.
    EXPECT_DOUBLE_EQ(GetArea(*BuildGeometry(config, 300)), 2057);

    // The chosen spacer sets both widths, 21.5 to 11.5 and 3 to 2, while the lengths stay. The
    // geometry is built from the current value at each call, so no reload is needed.
    test::SetCurrentValue(config, 300, "SpacerType", "S");
    EXPECT_EQ(*BuildGeometry(config, 300), (ChannelGeometry{173, 20, 3, 11.5, 2}));
}

TEST_F(ChannelGeometryTest, AMissingParameterGivesNoGeometry)
{
    // A known device that lacks a parameter gives no geometry at all, unlike an unknown device,
    // which gives zeros.
    test::RemoveParameter(config, 400, "Length");
    EXPECT_FALSE(BuildGeometry(config, 400));
    test::RemoveParameter(config, 100, "Radius");
    EXPECT_FALSE(BuildGeometry(config, 100));
}

TEST_F(ChannelGeometryTest, PositionsForVolumePercentages)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Positions are found in steps of 0.1 mm: the first step whose area reaches the target. For
    // device 300 at 10 % the target is 205.7 of 2057; the inlet's 215 * (x / 20)² reaches it at
    // about 19.56, so the answer is 19.6, and 19.6 / 173 is 11.33 %.
    const struct {
        std::int32_t id;
        double percent;
        double position;       // mm, -1 for none
        double lengthPercent;  // rounded to 0.01
    } cases[] = {
        {300, 10, 19.6, 11.33},
        {300, 30, 39.9, 23.06},
        {300, 50, 63.2, 36.53},
        {300, 0, 0.1, 0.06},
        {300, -5, 0.1, 0.06},      // falls into the inlet: its first step
        {300, 100, 173, 100},      // the last outlet step reaches the whole area
        {300, 100.5, -1, -1},
        {300, nan, -1, -1},
        {400, 10, 26.5, 9.98},
        {400, 99, 256.6, 96.68},
        {400, 100, 265.4, 100},
        {100, 50, 85, 50},
        {100, 100, 170, 100},
        {100, 0, -1, -1},          // a fibre has no inlet section to step through
        {900, 50, 50, 50},
        {900, 100, 100, 100},
        {600, 0, -1, -1},
        {600, 50, -1, -1},
        {600, 100, -1, -1},
    };
    for (const auto& c : cases) {
        const auto geometry = BuildGeometry(config, c.id);
        ASSERT_TRUE(geometry);
        const std::string what = "device " + std::to_string(c.id) + " at " + std::to_string(c.percent) + " %";
        // The position must lie on its step, so the tolerance covers rounding noise alone. The
        // length percentage gets half of the table's last digit.
        EXPECT_NEAR(PositionForVolumePercent(c.percent, *geometry), c.position, 1e-9) << what;
        EXPECT_NEAR(LengthPercentForVolumePercent(c.percent, *geometry), c.lengthPercent, 0.005) << what;
    }
}

TEST(ChannelGeometryEdgeTest, SectionsOfAnyLengthAreSearchedToTheirEnd)
{
    // An outlet of 0.25 mm holds no whole number of steps; the search still
    // ends inside the channel instead of reporting nothing.
    const ChannelGeometry geometry{10, 2, 0.25, 4, 4};
    // Two steps from the outlet's start at 9.75 would end at 9.95, short of the whole area; the
    // expected 10 is the channel's own end.
    EXPECT_NEAR(PositionForVolumePercent(100, geometry), 10, 1e-9);
    // Shorter than one step: nothing to search.
    EXPECT_EQ(PositionForVolumePercent(100, ChannelGeometry{10, 2, 0.05, 4, 4}), -1);
}

TEST(ChannelGeometryEdgeTest, ImpossibleSizesHaveNoPosition)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A bad size gives -1 even where the target lies in another section. Large finite sizes must
    // be refused like infinite ones: adding 0.1 to a position near 1e300 changes nothing, so a
    // search by steps would not end. An inlet and outlet of 8 each in a length of 10 would leave a
    // middle of -6.
    const struct {
        const char* what;
        ChannelGeometry geometry;  // Length, InLength, OutLength, SpacerWidth, OutWidth
        double percent;
        double position;       // mm, -1 for none
        double lengthPercent;
    } cases[] = {
        {"infinite length", {inf, 20, 3, 21.5, 3}, 50, -1, -1},
        {"absurd length", {1e300, 20, 3, 21.5, 3}, 50, -1, -1},
        {"length not a number", {nan, 20, 3, 21.5, 3}, 50, -1, -1},
        {"no length but an inlet", {0, 5, 0, 4, 0}, 50, -1, -1},
        {"negative length", {-173, 20, 3, 21.5, 3}, 50, -1, -1},
        {"negative inlet", {173, -20, 3, 21.5, 3}, 50, -1, -1},
        {"infinite outlet", {173, 20, inf, 21.5, 3}, 50, -1, -1},
        {"inlet and outlet longer than the device", {10, 8, 8, 4, 4}, 50, -1, -1},
        {"no spacer width", {173, 20, 3, 0, 3}, 50, -1, -1},
        {"negative spacer width", {173, 20, 3, -21.5, 3}, 50, -1, -1},
        {"infinite spacer width", {173, 20, 3, inf, 3}, 50, -1, -1},
        {"absurd spacer width", {173, 20, 3, 1e300, 3}, 50, -1, -1},
        {"negative outlet width", {173, 20, 3, 21.5, -3}, 50, -1, -1},
        {"outlet width not a number", {173, 20, 3, 21.5, nan}, 50, -1, -1},
        // Without an outlet width each section is measured as a rectangle of
        // its start width: the inlet (width 0) never fills, and the middle
        // falls short of its share by the inlet and outlet lengths.
        {"no outlet width, target in the inlet", {173, 20, 3, 21.5, 0}, 5, -1, -1},
        {"no outlet width, target past the middle's rectangle", {173, 20, 3, 21.5, 0}, 99, -1, -1},
        {"no outlet width, target inside the middle's rectangle", {173, 20, 3, 21.5, 0}, 45, 92.4, 53.41},
        {"a long rectangle", {1000, 0, 0, 10, 0}, 50, 500, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(PositionForVolumePercent(c.percent, c.geometry), c.position, 1e-9);
        EXPECT_NEAR(LengthPercentForVolumePercent(c.percent, c.geometry), c.lengthPercent, 0.005);
    }
}

TEST_F(ChannelGeometryTest, AnAbsurdLengthInTheDocumentHasNoFocusPosition)
{
    config.SetCurrentDeviceId(300);
    // The same limits hold when the length comes as text from the configuration: it gives a
    // geometry, but one without a position.
    for (const char* length : {"inf", "1e300", "-173", "0"}) {
        test::SetCurrentValue(config, 300, "Length", length);
        EXPECT_EQ(FocusPositionForRatio(config, 50), -1) << "Length " << length;
    }
}

TEST_F(ChannelGeometryTest, FocusPositionForTheCurrentDevice)
{
    EXPECT_EQ(FocusPositionForRatio(config, 50), 0) << "no current device";

    config.SetCurrentDeviceId(900);
    // For a column the ratio plays no part; even 250 gives 100.
    for (float ratio : {0.0f, 50.0f, 250.0f})
        EXPECT_EQ(FocusPositionForRatio(config, ratio), 100) << "column at " << ratio;

    config.SetCurrentDeviceId(300);
    // The focus position is the percentage of the length, 36.53, and not the 63.2 mm found for the
    // same 50 %.
    EXPECT_NEAR(FocusPositionForRatio(config, 50), 36.53f, 0.005f);
    EXPECT_EQ(FocusPositionForRatio(config, 100), 100);

    config.SetCurrentDeviceId(600);
    EXPECT_EQ(FocusPositionForRatio(config, 50), -1) << "a frit-flow channel has no position";

    config.SetCurrentDeviceId(4242);
    EXPECT_EQ(FocusPositionForRatio(config, 50), -1) << "an unknown device has an empty geometry";

    // Comes last because it spoils device 300 for the checks above. A missing geometry gives 0, as
    // does having no current device, whereas a geometry without a position gives -1.
    test::RemoveParameter(config, 300, "InLength");
    config.SetCurrentDeviceId(300);
    EXPECT_EQ(FocusPositionForRatio(config, 50), 0) << "no geometry";
}

}  // namespace
}  // namespace solvane::config
