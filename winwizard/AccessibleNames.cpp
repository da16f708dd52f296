/*
 * Gives controls a name for screen readers and takes it back before the window is gone. Give walks
 * the dialog template, passes each name to Name, then does the same for the edit fields inside an
 * address control. Name creates the property service on first need and keeps it in service_; Clear
 * walks the same controls, removes the names and releases the service. Clear works on the window
 * Give last stored, so it has to run while that window and COM are still there.
 */
#include "winwizard/AccessibleNames.h"

#include "dialog/DialogTemplate.h"
#include "platform/windows/Text.h"

#include <initguid.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace solvane::winwizard {

using namespace dialog;
using platform::windows::Wide;

namespace {

std::atomic<AccessibleNames::Annotate> g_annotate{nullptr};

// The address field's own edit fields, first to last across.
std::vector<HWND> AddressFields(HWND address)
{
    std::vector<HWND> fields;
    for (HWND field = FindWindowExW(address, nullptr, L"Edit", nullptr); field != nullptr;
         field = FindWindowExW(address, field, L"Edit", nullptr))
        fields.push_back(field);
    // FindWindowExW returns children in Z order, which need not be their order on screen, so the
    // left edges decide. Fields at x = 90, 10 and 50 come back as 10, 50, 90, which makes index 0
    // the leftmost.
    std::sort(fields.begin(), fields.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return fields;
}

}  // namespace

void AccessibleNames::UseAnnotation(Annotate annotate)
{
    g_annotate = annotate;
}

AccessibleNames::~AccessibleNames()
{
    Clear();
}

bool AccessibleNames::Name(HWND control, const std::wstring& name)
{
    // While a replacement is set no service is created here, and its answer counts as the result.
    if (const auto annotate = g_annotate.load())
        return annotate(control, name);
    if (service_ == nullptr &&
        FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&service_))))
        service_ = nullptr;
    return service_ != nullptr && SUCCEEDED(service_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT),
                                                                     CHILDID_SELF, PROPID_ACC_NAME, name.c_str()));
}

int AccessibleNames::Give(HWND dialog)
{
    dialog_ = dialog;
    int named = 0;
    for (const ControlTemplate& t : DialogControls()) {
        const std::string name = AccessibleName(t.id);
        const HWND control = GetDlgItem(dialog, t.id);
        if (name.empty() || control == nullptr)
            continue;
        const std::wstring wide = Wide(name);
        // Drawn by nobody as text: the progress bar and the owner-drawn
        // pictures (the address field's text is its address).
        if (t.kind == ControlClass::ProgressBar || t.kind == ControlClass::Picture)
            SetWindowTextW(control, wide.c_str());
        // The total counts successes, not attempts: an address control with four fields adds at
        // most five.
        named += Name(control, wide) ? 1 : 0;
        if (t.kind == ControlClass::IpAddress) {
            const std::vector<HWND> fields = AddressFields(control);
            for (std::size_t i = 0; i < fields.size(); ++i)
                named += Name(fields[i], Wide(AddressFieldName(static_cast<int>(i), static_cast<int>(fields.size()))))
                             ? 1
                             : 0;
        }
    }
    return named;
}

void AccessibleNames::Clear()
{
    if (service_ == nullptr)
        return;
    static const MSAAPROPID name = PROPID_ACC_NAME;
    for (const ControlTemplate& t : DialogControls()) {
        const HWND control = GetDlgItem(dialog_, t.id);
        if (control == nullptr || AccessibleName(t.id).empty())
            continue;
        service_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
        if (t.kind == ControlClass::IpAddress)
            for (const HWND field : AddressFields(control))
                service_->ClearHwndProps(field, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
    }
    // With service_ null again, a second call, such as the destructor's after WM_DESTROY, returns
    // at once.
    service_->Release();
    service_ = nullptr;
}

}  // namespace solvane::winwizard
