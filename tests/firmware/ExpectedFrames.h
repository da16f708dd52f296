#pragma once
// The frames a download session sends, written out from the loader's
// message table rather than taken from the code under test.

#include "ads/AmsFrame.h"
#include "firmware/FirmwareImage.h"
#include "platform/HostAddress.h"

#include <cstdint>
#include <vector>

namespace solvane::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Frame(const ads::AmsNetId& target, const ads::AmsNetId& source, std::uint16_t command,
                   const Bytes& data, std::uint32_t invoke)
{
    Bytes f;
    ads::AppendU16(f, 0);
    ads::AppendU32(f, static_cast<std::uint32_t>(32 + data.size()));
    f.insert(f.end(), target.b, target.b + 6);
    ads::AppendU16(f, 800);
    f.insert(f.end(), source.b, source.b + 6);
    ads::AppendU16(f, 32779);
    ads::AppendU16(f, command);
    ads::AppendU16(f, 0);
    ads::AppendU32(f, static_cast<std::uint32_t>(data.size()));
    ads::AppendU32(f, 0);
    ads::AppendU32(f, invoke);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// The 55 frames of a session, written out from the loader's message table,
// from a host the controller saw at address host.
inline std::vector<Bytes> ExpectedFrames(const ads::AmsNetId& controller, const platform::IPv4& host)
{
    const ads::AmsNetId source{{host[0], host[1], host[2], host[3], 1, 1}};
    std::vector<Bytes> frames = {
        Frame(controller, source, 0x5001, {0x01, 0x04, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1),
        Frame(controller, source, 0x5001, {0xCA}, 2),
        Frame(controller, source, 0x5001, {0x11}, 3),
        Frame(controller, source, 0x5001, {0x0E}, 4),
        Frame(controller, source, 0x5001, {0xCE, 0x01, 0x00, 0x00}, 5),
    };
    const auto image = firmware::FirmwareImage::Embedded();
    for (std::size_t k = 0; k < 47; ++k) {
        const std::uint8_t* record = image.Data() + k * 2060;
        frames.push_back(Frame(controller, source, 0x5006, Bytes(record, record + 2060), 0));
    }
    frames.push_back(Frame(controller, source, 0x5001, {0x14, 0x00, 0x00}, 6));
    frames.push_back(Frame(controller, source, 0x5001, {0xD4}, 7));
    frames.push_back(Frame(controller, source, 0x5001, {0xC4}, 8));
    return frames;
}

}  // namespace solvane::test
