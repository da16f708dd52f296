// The image the program carries: 47 records of 2060 bytes, walked as the
// download walks it.

#include "firmware/FirmwareImage.h"
#include "resources/FirmwareFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using solvane::firmware::FirmwareImage;
namespace res = solvane::res;

TEST(EmbeddedFirmwareImage, WalksAs47RecordsEndingAtTheEndOfTheImage)
{
    const FirmwareImage image = FirmwareImage::Embedded();
    ASSERT_EQ(image.Size(), 96820u);
    ASSERT_EQ(image.RecordCount(), 47u);
    // Record 46 starts at 46 * 2060 = 94760, and 2060 bytes more reach 96820, the size of the
    // image.
    const auto last = image.Record(46);
    EXPECT_EQ(last.size(), 2060u);
    EXPECT_EQ(last.data() + last.size(), image.Data() + image.Size());
    EXPECT_EQ(res::CheckImage({image.Data(), image.Size()}), "");
}

TEST(EmbeddedFirmwareImage, RecordHeadersCountTheFirmwareDown)
{
    const FirmwareImage image = FirmwareImage::Embedded();
    ASSERT_EQ(image.RecordCount(), 47u);
    for (std::size_t k = 0; k < 47; ++k) {
        SCOPED_TRACE("record " + std::to_string(k + 1));
        const auto h = res::ReadRecordHeader(image.Record(k).data());
        EXPECT_EQ(h.sequence, k + 1);
        EXPECT_EQ(h.payloadLength, k < 46 ? 2048u : 1230u);
        // Counts what is left after the record, not including it. The firmware has 46 * 2048 +
        // 1230 = 95438 bytes, so the first record says 93390, the 46th 1230 and the last 0.
        EXPECT_EQ(h.bytesRemaining, k < 46 ? 93390u - 2048u * k : 0u);
    }
}

TEST(EmbeddedFirmwareImage, LastRecordCarriesItsZeroFillAndTheFirstTheVersion)
{
    const FirmwareImage image = FirmwareImage::Embedded();
    ASSERT_EQ(image.RecordCount(), 47u);
    const auto last = image.Record(46);
    // Skips the 12-byte record header. Of the 2048 bytes behind it the last record uses 1230,
    // which leaves 818 of fill.
    const auto payload = last.subspan(12);
    EXPECT_NE(payload[1229], 0) << "the firmware's own last byte";
    EXPECT_TRUE(std::all_of(payload.begin() + 1230, payload.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(payload.size() - 1230, 818u);

    // The version is read from the first record's payload, so the header has to be cut off here
    // too.
    const auto version = res::ReadFirmwareVersion(image.Record(0).subspan(12));
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, 4);
    EXPECT_EQ(version->minor, 3);
}
