/*
 * Makes a 32-pixel and a 16-pixel icon from an embedded .ico image and hands them to a window. The
 * constructor first tries Windows' directory lookup and walks the directory itself if the large
 * icon is still missing. A size that could not be made stays null and is skipped by SetOn and the
 * destructor. The object owns both handles, so it has to live as long as a window uses them.
 */
#include "winwizard/IconFile.h"

#include "resources/Resources.h"

#include <cstdint>
#include <utility>

namespace solvane::winwizard {

IconFile::IconFile(int resourceId)
{
    const auto icon = res::Find(res::ResourceType::Icon, resourceId);
    if (!icon.empty()) {
        auto* bytes = const_cast<PBYTE>(icon.data());
        for (auto [size, target] : {std::pair{32, &large_}, std::pair{16, &small_}}) {
            const int offset = LookupIconIdFromDirectoryEx(bytes, TRUE, size, size, LR_DEFAULTCOLOR);
            if (offset > 0 && static_cast<std::size_t>(offset) < icon.size())
                *target = CreateIconFromResourceEx(bytes + offset, static_cast<DWORD>(icon.size() - offset), TRUE,
                                                   0x00030000, size, size, LR_DEFAULTCOLOR);
        }
    }
    // An .ico file's directory gives offsets, not resource ids: find the
    // images by hand when the lookup above did not.
    if (large_ == nullptr && icon.size() > 6) {
        // The header is 6 bytes, with the image count in bytes 4 and 5, low byte first; 16-byte
        // entries follow. Two entries need 6 + 2 * 16 = 38 bytes, and a shorter file ends the loop
        // early.
        const WORD count = static_cast<WORD>(icon[4] | (icon[5] << 8));
        for (WORD i = 0; i < count && 6 + (i + 1) * 16u <= icon.size(); ++i) {
            const std::uint8_t* entry = icon.data() + 6 + i * 16;
            // The width has a single byte, so 256 is stored as 0.
            const int size = entry[0] == 0 ? 256 : entry[0];
            const DWORD length = entry[8] | (entry[9] << 8) | (entry[10] << 16) | (static_cast<DWORD>(entry[11]) << 24);
            const DWORD offset = entry[12] | (entry[13] << 8) | (entry[14] << 16) | (static_cast<DWORD>(entry[15]) << 24);
            if (offset + length > icon.size())
                continue;
            // Other sizes are passed over, and an icon already made is kept, so none is
            // overwritten and leaked.
            HICON* target = size == 32 ? &large_ : size == 16 ? &small_ : nullptr;
            if (target != nullptr && *target == nullptr)
                *target = CreateIconFromResourceEx(const_cast<PBYTE>(icon.data() + offset), length, TRUE, 0x00030000,
                                                   size, size, LR_DEFAULTCOLOR);
        }
    }
}

IconFile::~IconFile()
{
    for (HICON i : {large_, small_})
        if (i != nullptr)
            DestroyIcon(i);
}

void IconFile::SetOn(HWND window) const
{
    if (large_ != nullptr)
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_));
    if (small_ != nullptr)
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_));
}

}  // namespace solvane::winwizard
