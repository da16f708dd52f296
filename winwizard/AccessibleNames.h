#pragma once
// What a screen reader calls the controls that have no text of their own:
// the progress bar, the address field and its four fields, the pictures.
// Windows would name each after the static text before it in the tab order
// (the progress bar by the page's title, the address field by the version
// beside it). They get their own names through the accessibility property
// service (dynamic annotation), which Windows' accessibility proxies and UI
// Automation read; those that draw no text of any kind (the progress bar,
// the pictures) carry the name as their window text too, which clients that
// read no annotation take (Wine's among them).

#include <windows.h>

#include <string>

struct IAccPropServices;

namespace solvane::winwizard {

class AccessibleNames {
public:
    AccessibleNames() = default;
    ~AccessibleNames();
    AccessibleNames(const AccessibleNames&) = delete;
    AccessibleNames& operator=(const AccessibleNames&) = delete;

    // Names the dialog's controls; on the window's thread, with COM started
    // there. How many controls were named.
    int Give(HWND dialog);
    // The names go with the window (its WM_DESTROY).
    void Clear();

    // How a name is given, for tests: nullptr, the property service.
    using Annotate = bool (*)(HWND control, const std::wstring& name);
    static void UseAnnotation(Annotate annotate);

private:
    bool Name(HWND control, const std::wstring& name);
    IAccPropServices* service_ = nullptr;
    HWND dialog_ = nullptr;
};

}  // namespace solvane::winwizard
