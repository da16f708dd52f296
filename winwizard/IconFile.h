#pragma once
// The program's icon, read from its embedded .ico file in both sizes the
// title bar and the task bar want.

#include <windows.h>

namespace solvane::winwizard {

class IconFile {
public:
    explicit IconFile(int resourceId);
    ~IconFile();
    IconFile(const IconFile&) = delete;
    IconFile& operator=(const IconFile&) = delete;

    // Each size that could be read becomes the window's.
    void SetOn(HWND window) const;

private:
    HICON large_ = nullptr, small_ = nullptr;
};

}  // namespace solvane::winwizard
