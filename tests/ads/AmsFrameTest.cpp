// The frame layout both sides share.

#include "ads/AmsFrame.h"

#include <gtest/gtest.h>

using namespace solvane::ads;

namespace {

// The write of 01 02 03 04 to 0x4020:10 from 10.99.0.1.1.1:32905 to
// 5.1.2.3.1.1:800, byte for byte as TwinCAT peers put it on the wire.
const std::vector<std::uint8_t> kReferenceWrite = {
    0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x05, 0x01, 0x02, 0x03, 0x01, 0x01, 0x20, 0x03,
    0x0a, 0x63, 0x00, 0x01, 0x01, 0x01, 0x89, 0x80, 0x03, 0x00, 0x04, 0x00, 0x10, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x40, 0x00, 0x00,
    0x0a, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};

TEST(AmsFrame, BuildsTheReferenceWriteByteForByte)
{
    AmsHeader h{};
    h.targetNetId = AmsNetId{{5, 1, 2, 3, 1, 1}};
    h.targetPort = 800;
    h.sourceNetId = AmsNetId{{10, 99, 0, 1, 1, 1}};
    h.sourcePort = 32905;
    h.commandId = kCmdWrite;
    h.stateFlags = kFlagsRequest;
    h.invokeId = 0;
    std::vector<std::uint8_t> data;
    // The data of a write is group, offset and length, then the bytes: 12 + 4 = 16. With the 32
    // bytes of the AMS header that gives the 48, or 0x30, at the start of the reference. Numbers
    // are little-endian, so port 800, 0x0320, appears as 20 03.
    AppendU32(data, 0x4020);
    AppendU32(data, 10);
    AppendU32(data, 4);
    for (std::uint8_t b : {1, 2, 3, 4})
        data.push_back(b);
    std::vector<std::uint8_t> frame;
    AppendFrame(frame, h, data);
    EXPECT_EQ(frame, kReferenceWrite);
}

TEST(AmsFrame, ParsesAStreamArrivingByteByByte)
{
    std::vector<std::uint8_t> stream;
    for (std::size_t i = 0; i < kReferenceWrite.size(); ++i) {
        stream.push_back(kReferenceWrite[i]);
        AmsFrameView f;
        std::size_t size = 0;
        // The whole stream is handed over again each time. None of the 53 shorter pieces may pass
        // as a frame or as malformed.
        const FrameStatus status = ParseFrame(stream, 65536, &f, &size);
        if (i + 1 < kReferenceWrite.size()) {
            ASSERT_EQ(status, FrameStatus::NeedMore) << "after " << i + 1 << " bytes";
        } else {
            ASSERT_EQ(status, FrameStatus::Complete);
            EXPECT_EQ(size, kReferenceWrite.size());
            EXPECT_EQ(f.header.commandId, kCmdWrite);
            EXPECT_EQ(f.data.size(), 16u);
        }
    }
}

TEST(AmsFrame, RejectsLengthsThatCannotBeTrue)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> mismatch = kReferenceWrite;
    // Byte 26 is the low byte of the data length: 6 bytes of AMS/TCP header, then 20 of the AMS
    // header before it.
    mismatch[26] = 0x11;  // AMS data length 17, AMS/TCP length says 16
    // The first three hold only the 6 bytes of the AMS/TCP header, so a bad length must be refused
    // before more arrives. 31 is one less than the AMS header, and 0x00010001 is 65537, one above
    // the limit passed below.
    const Case cases[] = {
        {"4 GB", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"shorter than the AMS header", {0, 0, 31, 0, 0, 0}},
        {"above the limit", {0, 0, 0x01, 0x00, 0x01, 0x00}},
        {"header and AMS/TCP lengths disagree", mismatch},
    };
    for (const Case& c : cases) {
        AmsFrameView f;
        std::size_t size = 0;
        EXPECT_EQ(ParseFrame(c.bytes, 65536, &f, &size), FrameStatus::Malformed) << c.what;
    }
}

}  // namespace
