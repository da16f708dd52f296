// mkfwimage --raw <firmware file> <image file>
// mkfwimage --image <image file> <image file>
//
// Writes the image the program embeds. The caller says what the input is:
// --raw firmware bytes are formed into records; an --image already in record
// form passes through unchanged. The form is never guessed from the bytes, so
// a damaged image cannot pass for raw firmware and be wrapped a second time.
// Either way the image is checked against every rule of the record form
// first; a file that breaks one is refused with the reason, and no image is
// written, so a broken image never reaches a build.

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

const char kUsage[] =
    "usage: mkfwimage --raw <firmware file> <image file>\n"
    "       mkfwimage --image <image file> <image file>\n";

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
    const std::string form = argc > 1 ? argv[1] : "";
    if (argc != 4 || (form != "--raw" && form != "--image")) {
        std::cerr << kUsage;
        return 2;
    }
    const bool raw = form == "--raw";
    const std::filesystem::path input = argv[2];
    const std::filesystem::path output = argv[3];

    std::ifstream in(input, std::ios::binary);
    if (!in)
        return Fail("cannot read " + input.string(), output);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return Fail("cannot read " + input.string(), output);
    if (bytes.empty())
        return Fail(input.string() + ": the file is empty", output);

    std::vector<std::uint8_t> image;
    if (raw) {
        // bytesRemaining and payloadLength are 32-bit fields.
        if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
            return Fail(input.string() + ": the firmware is larger than a 32-bit length can hold", output);
        if (solvane::res::CheckImage(bytes).empty())
            return Fail(input.string() + ": already an image in record form; give --image to embed it as it is",
                        output);
        image = solvane::tools::FormImage(bytes);
    } else {
        image = bytes;
    }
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
              << " records" << (raw ? " formed from raw firmware" : " checked") << '\n';
    return 0;
}
