#pragma once
// Resources carried inside the program, found by type and number as on the
// instrument software's original platform (bitmap 149, XML 202, ...).

#include <cstddef>
#include <cstdint>
#include <span>

namespace solvane::res {

enum class ResourceType : std::uint16_t {
    Bitmap = 2,
    Icon = 3,
    Xml = 0x100,
    Firmware = 0x101,
};

// The resource's bytes, or an empty span when the program carries none of
// that type and number.
std::span<const std::uint8_t> Find(ResourceType type, int id);

namespace detail {
struct Entry {
    ResourceType type;
    int id;
    const unsigned char* begin;
    const unsigned char* end;
};
extern const Entry kEntries[];
extern const std::size_t kEntryCount;
}  // namespace detail

}  // namespace solvane::res
