// mkfwimage <firmware file> <image file>
//
// Writes the image the program embeds: a raw firmware file is formed into
// records, a file already in record form passes through unchanged. Either
// way the image is checked against every rule of the record form first; a
// file that breaks one is refused with the reason, and no image is written,
// so a broken image never reaches a build.

#include "resources/FirmwareFormat.h"
#include "tools/FormImage.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace {

int Fail(const std::string& message, const std::filesystem::path& output)
{
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    std::cerr << "mkfwimage: " << message << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: mkfwimage <firmware file> <image file>\n";
        return 2;
    }
    const std::filesystem::path input = argv[1];
    const std::filesystem::path output = argv[2];

    std::ifstream in(input, std::ios::binary);
    if (!in)
        return Fail("cannot read " + input.string(), output);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return Fail("cannot read " + input.string(), output);
    if (bytes.empty())
        return Fail(input.string() + ": the firmware file is empty", output);
    // bytesRemaining and payloadLength are 32-bit fields.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return Fail(input.string() + ": the firmware is larger than a 32-bit length can hold", output);

    const bool recordForm = solvane::tools::LooksLikeRecordForm(bytes);
    const std::vector<std::uint8_t> image = recordForm ? bytes : solvane::tools::FormImage(bytes);
    if (const std::string problem = solvane::res::CheckImage(image); !problem.empty())
        return Fail(input.string() + ": not a valid firmware image: " + problem, output);

    // Written beside the target and renamed, so a failed write leaves no
    // half image that a later build would take for finished.
    const std::filesystem::path partial = output.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        out.close();
        if (!out)
            return Fail("cannot write " + partial.string(), partial);
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error)
        return Fail("cannot write " + output.string() + ": " + error.message(), partial);

    std::cout << "mkfwimage: " << output.string() << ": " << image.size() / solvane::res::kRecordSize
              << " records" << (recordForm ? " (already in record form)" : "") << '\n';
    return 0;
}
