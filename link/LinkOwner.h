#pragma once
// What the link needs of the object that owns it: where its notifications go
// and the conversion of a flow ratio into a focus position.

#include "platform/WindowMessages.h"

namespace solvane::link {

class LinkOwner {
public:
    virtual ~LinkOwner() = default;
    // Window that receives WM_DEVICE_NOTIFY; null: nothing is posted.
    virtual platform::WindowHandle NotifyWindow() const = 0;
    // Posts WM_DEVICE_NOTIFY (code, value) to it; from the poll thread too,
    // so an owner whose window may change meanwhile posts through a guard.
    virtual void Notify(int code, int value)
    {
        platform::PostWindowMessage(NotifyWindow(), platform::WM_DEVICE_NOTIFY, code, value);
    }
    virtual float FocusPositionPercent(float ratioPercent) = 0;
};

// WM_DEVICE_NOTIFY event codes.
enum NotifyCode : int {
    kNotifyState = 1,
    kNotifyStateDetail = 3,
    kNotifyLink = 100,
    kNotifyCommand = 101,
    kNotifyConnectProgress = 106,
};
// Values of kNotifyLink.
enum LinkEvent : int {
    kLinkThreadEnded = 2,
    kLinkLost = 3,
    kLinkControllerError = 4,
    kLinkThreadEndedPortNotClosed = 5,
    kLinkLibraryTooOld = 6,
};
// Value of kNotifyCommand.
inline constexpr int kCommandNotAnswered = 1;

}  // namespace solvane::link
