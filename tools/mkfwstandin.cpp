// mkfwstandin <file> <major> <minor> <size>
//
// Writes a stand-in raw firmware: the version header the simulated controller
// reads ("SLVNFW01", major, minor), then deterministic filler up to <size>
// bytes. The filler holds no zero byte, so the zero fill of a formed image
// stands out from the firmware. Used to make
// resources/firmware/solvane-fw-4.3.raw:
//   mkfwstandin resources/firmware/solvane-fw-4.3.raw 4 3 95438

#include "resources/FirmwareFormat.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: mkfwstandin <file> <major> <minor> <size>\n";
        return 2;
    }
    const long major = std::strtol(argv[2], nullptr, 10);
    const long minor = std::strtol(argv[3], nullptr, 10);
    const long size = std::strtol(argv[4], nullptr, 10);
    const long header = sizeof solvane::res::kFirmwareMagic + 2;
    if (major < 0 || major > 255 || minor < 0 || minor > 255 || size < header) {
        std::cerr << "mkfwstandin: major and minor are 0 to 255, size at least " << header << '\n';
        return 2;
    }
    std::vector<std::uint8_t> bytes(solvane::res::kFirmwareMagic,
                                    solvane::res::kFirmwareMagic + sizeof solvane::res::kFirmwareMagic);
    bytes.push_back(static_cast<std::uint8_t>(major));
    bytes.push_back(static_cast<std::uint8_t>(minor));
    std::uint32_t x = 0x2545F491u;  // xorshift32: the same file on every machine
    while (bytes.size() < static_cast<std::size_t>(size)) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.push_back(static_cast<std::uint8_t>(1 + x % 255));
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "mkfwstandin: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
