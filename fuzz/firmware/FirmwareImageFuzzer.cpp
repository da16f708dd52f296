// Any bytes as firmware: forming them gives an image that keeps every rule of
// the record form, and the check reads arbitrary bytes taken for an image
// without leaving them.

#include "resources/FirmwareFormat.h"
#include "tools/FormImage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    solvane::res::CheckImage(bytes);
    if (size == 0)
        return 0;
    const auto image = solvane::tools::FormImage(bytes);
    if (!solvane::res::CheckImage(image).empty())
        std::abort();
    return 0;
}
