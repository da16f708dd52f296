// The parameter table's conversions between the wire, the host's record and
// the values the firmware update keeps.

#include "instrument/Parameters.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace solvane::instrument;

namespace {

// Copies the float's bits in the host's byte order; nothing is converted.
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

// Parameter 4 keeps 0x3880 of 0x00013880, which is 14464. Parameter 10 joins the bytes 4 and 25 to
// 4.25. Parameter 15 arrives as a float but is stored as an integer: -7.9 is cut towards zero to
// -7 and wraps to 4294967289.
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

// Truncation goes towards zero, so -1.5 becomes -1 and is sent as 0xFFFFFFFF. Parameter 15 goes
// out as a float, although the record holds it as an integer.
TEST(ParameterTable, WritesCarryIntegersTruncatedAndFloatsAsTheyAre)
{
    EXPECT_EQ(EncodeWrite(*FindParameter(4), 3600.9f), Bytes(std::uint32_t{3600}));
    EXPECT_EQ(EncodeWrite(*FindParameter(11), -1.5f), Bytes(std::uint32_t{0xFFFFFFFF}));
    EXPECT_EQ(EncodeWrite(*FindParameter(15), 13.2f), Bytes(13.2f));
    EXPECT_EQ(EncodeWrite(*FindParameter(8), 0.0006f), Bytes(0.0006f));
}

float FromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Floats are compared by their bits where == would mislead: a NaN is unequal to itself, and -0
// equals +0.
std::uint32_t BitsOf(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(ParameterTable, KeptValuesAreWhatTheUpdateWritesBack)
{
    DeviceParameters p;
    p.hardwareNumber = 3600;
    p.parameter8 = 0.25f;
    EXPECT_EQ(KeptValue(p, *FindParameter(4)), 3600.0);
    EXPECT_EQ(KeptValue(p, *FindParameter(8)), 0.25);
    EXPECT_EQ(EncodeWrite(*FindParameter(4), KeptValue(p, *FindParameter(4))), Bytes(std::uint32_t{3600}));

    // Bit n stands for parameter n. The version is parameter 10, and bits 1, 9 and 12 to 15 stay
    // clear; a change to the table's kept column has to be matched here.
    int kept = 0;
    for (const ParameterInfo& row : kParameterTable)
        kept |= row.kept ? 1 << row.number : 0;
    // 0, 2 to 8, the version before the update, and 11.
    EXPECT_EQ(kept, 0b0000'1101'1111'1101);
}

// Parameter 11 is a 32-bit unsigned integer: every value goes back as the
// same integer, also those a float cannot hold.
TEST(ParameterTable, ParameterElevenIsKeptAndWrittenAsTheIntegerItIs)
{
    const ParameterInfo& eleven = *FindParameter(11);
    // 16777217 is 2^24 + 1, the first integer a float cannot hold, and 2147483648 is the first
    // beyond a signed 32-bit integer. A double holds every 32-bit integer exactly, so the kept
    // value loses nothing.
    for (const std::uint32_t value : {0u, 4711u, 16'777'217u, 2'147'483'647u, 2'147'483'648u, 4'294'967'295u}) {
        DeviceParameters read;
        StoreRead(read, eleven, Bytes(value));
        const double kept = KeptValue(read, eleven);
        EXPECT_EQ(kept, static_cast<double>(value));
        EXPECT_EQ(EncodeWrite(eleven, kept), Bytes(value)) << value;
        EXPECT_TRUE(SameAsRecord(read, eleven, kept)) << value;
        DeviceParameters written;
        // A new record already holds 0 for this parameter, so the value 0 is left out of the check
        // that they differ.
        EXPECT_FALSE(SameAsRecord(written, eleven, kept) && value != 0) << value;
        StoreConfirmed(written, eleven, kept);
        EXPECT_EQ(written.parameter11, value);
    }
}

// A float setting the instrument reports as NaN or an infinity is kept and
// written with its bits, a signalling NaN's too.
TEST(ParameterTable, NonFiniteFloatsKeepTheirBits)
{
    const ParameterInfo& two = *FindParameter(2);
    // Quiet and signalling NaNs of both signs, both infinities and -0. A plain conversion between
    // float and double usually turns a signalling NaN into a quiet one, 0x7f800001 into
    // 0x7fc00001, so the way through the kept double has to carry the bits over.
    for (const std::uint32_t bits : {0x7fc00000u, 0x7fc01234u, 0xffc00001u, 0x7f800001u, 0xff812345u, 0x7f800000u,
                                     0xff800000u, 0x80000000u}) {
        DeviceParameters read;
        StoreRead(read, two, Bytes(bits));
        const double kept = KeptValue(read, two);
        EXPECT_EQ(BitsOf(AsFloat(kept)), bits) << std::hex << bits;
        EXPECT_EQ(EncodeWrite(two, kept), Bytes(bits)) << std::hex << bits;
        EXPECT_TRUE(SameAsRecord(read, two, kept)) << std::hex << bits;
        EXPECT_TRUE(SameFloatBits(kept, FloatValue(FromBits(bits))));
        // Flipping the lowest bit gives another NaN or a neighbouring value, and the comparison
        // must notice it; one that called all NaNs equal would fail here.
        EXPECT_FALSE(SameFloatBits(kept, FloatValue(FromBits(bits ^ 1u)))) << "positive control";
        DeviceParameters written;
        StoreConfirmed(written, two, kept);
        EXPECT_EQ(BitsOf(written.parameter2), bits);
    }
}

}  // namespace
