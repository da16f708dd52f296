/*
 * Scans the built-in table in order; the first match wins, and the span points at the table's
 * bytes without copying.
 */
#include "resources/Resources.h"

namespace solvane::res {

std::span<const std::uint8_t> Find(ResourceType type, int id)
{
    for (std::size_t i = 0; i < detail::kEntryCount; ++i) {
        const detail::Entry& e = detail::kEntries[i];
        if (e.type == type && e.id == id)
            return {e.begin, static_cast<std::size_t>(e.end - e.begin)};
    }
    return {};
}

}  // namespace solvane::res
