// Forming raw firmware into records.

#include "resources/FirmwareFormat.h"
#include "tools/FormImage.h"

#include <gtest/gtest.h>

#include <vector>

namespace res = solvane::res;
using solvane::tools::FormImage;

namespace {
// Firmware without zero bytes, so misplaced fill cannot pass for firmware.
std::vector<std::uint8_t> Firmware(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // The remainder is 0 to 254, so adding 1 gives 1 to 255 and never zero. The i / 251 term keeps
    // the pattern from simply repeating every 255 bytes.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(1 + (i * 7 + i / 251) % 255);
    return bytes;
}
}  // namespace

TEST(FormImage, CutsAnySizeIntoValidRecordsThatGiveTheFirmwareBack)
{
    struct Case {
        std::size_t size, records, lastLength;
    };
    // Sizes on both sides of a full payload: 2048 bytes fill one record, 2049 need a second for a
    // single byte, and 4096 must not add an empty third. 95438 is the size of the embedded
    // firmware.
    const Case cases[] = {{1, 1, 1},       {2047, 1, 2047}, {2048, 1, 2048},
                          {2049, 2, 1},    {4096, 2, 2048}, {95438, 47, 1230}};
    for (const Case& c : cases) {
        SCOPED_TRACE("firmware of " + std::to_string(c.size) + " bytes");
        const auto firmware = Firmware(c.size);
        const auto image = FormImage(firmware);
        ASSERT_EQ(image.size(), c.records * res::kRecordSize);
        EXPECT_EQ(res::CheckImage(image), "");
        const auto last = res::ReadRecordHeader(image.data() + (c.records - 1) * res::kRecordSize);
        EXPECT_EQ(last.payloadLength, c.lastLength);
        std::vector<std::uint8_t> back;
        for (std::size_t k = 0; k < c.records; ++k) {
            const std::uint8_t* record = image.data() + k * res::kRecordSize;
            const auto h = res::ReadRecordHeader(record);
            // Takes only the length the header gives. With the fill included, 2049 bytes would
            // come back as 4096.
            back.insert(back.end(), record + 12, record + 12 + h.payloadLength);
        }
        EXPECT_EQ(back, firmware);
    }
}
