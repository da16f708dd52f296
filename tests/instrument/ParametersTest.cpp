// The parameter table's conversions between the wire, the host's record and
// the values the firmware update keeps.

#include "instrument/Parameters.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace solvane::instrument;

namespace {

ValueBytes Bytes(float f)
{
    ValueBytes v;
    std::memcpy(v.data(), &f, 4);
    return v;
}

ValueBytes Bytes(std::uint32_t u)
{
    ValueBytes v;
    std::memcpy(v.data(), &u, 4);
    return v;
}

TEST(ParameterTable, ReadAnswersLandInTheirFields)
{
    DeviceParameters p;
    StoreRead(p, *FindParameter(4), Bytes(std::uint32_t{0x00013880}));  // 80000: low 16 bits kept
    StoreRead(p, *FindParameter(10), ValueBytes{4, 25, 0, 0});
    StoreRead(p, *FindParameter(11), Bytes(std::uint32_t{0xFFFFFFFF}));
    StoreRead(p, *FindParameter(15), Bytes(-7.9f));
    StoreRead(p, *FindParameter(14), ValueBytes{0, 1, 0, 0});
    StoreRead(p, *FindParameter(9), ValueBytes{2, 0, 0, 0});
    StoreRead(p, *FindParameter(13), Bytes(13.25f));
    EXPECT_EQ(p.hardwareNumber, static_cast<std::int16_t>(0x3880));
    EXPECT_EQ(p.firmwareVersion, 4.25f);
    EXPECT_EQ(p.parameter11, 0xFFFFFFFFu);
    EXPECT_EQ(p.parameter15, static_cast<std::uint32_t>(-7));
    EXPECT_FALSE(p.parameter14) << "only the first byte counts";
    EXPECT_TRUE(p.parameter9);
    EXPECT_EQ(p.parameter13, 13.25f);
}

TEST(ParameterTable, WritesCarryIntegersTruncatedAndFloatsAsTheyAre)
{
    EXPECT_EQ(EncodeWrite(*FindParameter(4), 3600.9f), Bytes(std::uint32_t{3600}));
    EXPECT_EQ(EncodeWrite(*FindParameter(11), -1.5f), Bytes(std::uint32_t{0xFFFFFFFF}));
    EXPECT_EQ(EncodeWrite(*FindParameter(15), 13.2f), Bytes(13.2f));
    EXPECT_EQ(EncodeWrite(*FindParameter(8), 0.0006f), Bytes(0.0006f));
}

TEST(ParameterTable, KeptValuesAreWhatTheUpdateWritesBack)
{
    DeviceParameters p;
    p.parameter11 = 16'777'217;  // beyond a float's integers
    p.hardwareNumber = 3600;
    p.parameter8 = 0.25f;
    EXPECT_EQ(KeptValue(p, *FindParameter(11)), 16'777'216.0f);
    EXPECT_EQ(KeptValue(p, *FindParameter(4)), 3600.0f);
    EXPECT_EQ(KeptValue(p, *FindParameter(8)), 0.25f);

    int kept = 0;
    for (const ParameterInfo& row : kParameterTable)
        kept |= row.kept ? 1 << row.number : 0;
    // 0, 2 to 8, the version before the update, and 11.
    EXPECT_EQ(kept, 0b0000'1101'1111'1101);
}

}  // namespace
