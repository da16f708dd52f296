#pragma once
// A BMP file (as the embedded bitmap resources carry them) decoded into
// plain pixels, so each window system only has to paint them.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace solvane::dialog {

struct Pixels {
    int width = 0;
    int height = 0;
    // Top row first, 0x00RRGGBB each.
    std::vector<std::uint32_t> argb;

    std::uint32_t At(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
};

// Uncompressed 1-, 4-, 8-, 24- and 32-bit BMPs, bottom-up or top-down; none
// for anything else or a file cut short (dialog/BmpFormat.h checks it).
std::optional<Pixels> DecodeBmp(std::span<const std::uint8_t> file);

// The colour CButtonST-style images leave out: RGB(1, 53, 103).
inline constexpr std::uint32_t kImageKeyColour = 0x013567;

}  // namespace solvane::dialog
