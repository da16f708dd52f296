#include "platform/StayAwake.h"

#include "platform/windows/PowerRequest.h"
#include "platform/windows/Text.h"

#include <atomic>

namespace solvane::platform {

namespace {

constexpr windows::PowerCalls kWindowsOwn{PowerCreateRequest, PowerSetRequest, PowerClearRequest, CloseHandle,
                                         SetThreadExecutionState};
std::atomic<const windows::PowerCalls*> g_calls{&kWindowsOwn};

// The requests set, in StayAwake's requests_.
constexpr unsigned kSystemRequired = 1;
constexpr unsigned kExecutionRequired = 2;
constexpr unsigned kExecutionState = 4;

}  // namespace

StayAwake::StayAwake(const std::function<void(const std::string&)>& say)
{
    const windows::PowerCalls& calls = *g_calls.load();
    REASON_CONTEXT reason{};
    reason.Version = POWER_REQUEST_CONTEXT_VERSION;
    reason.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    static std::wstring text = windows::Wide(kStayAwakeReason);
    reason.Reason.SimpleReasonString = text.data();
    DWORD error = 0;
    const HANDLE request = calls.create(&reason);
    if (request == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
    } else {
        // The system stays out of sleep however long nobody touches it; and
        // with modern standby, which suspends desktop programs once the
        // screen goes off, this one keeps running (Windows 8 and later; 7
        // refuses the request, and needs none).
        if (calls.set(request, PowerRequestSystemRequired))
            requests_ |= kSystemRequired;
        else
            error = ::GetLastError();
        if (calls.set(request, PowerRequestExecutionRequired))
            requests_ |= kExecutionRequired;
        if (requests_ == 0)
            calls.close(request);
        else
            handle_ = reinterpret_cast<std::intptr_t>(request);
    }
    // Without power requests, the thread's own execution state (released on
    // this thread, as it is taken: the object lives on the update's thread).
    if (requests_ == 0 && calls.executionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0)
        requests_ |= kExecutionState;
    held_ = requests_ != 0;
    if (!held_ && say)
        say(SleepNotHeldOffText(windows::ErrorText(error)));
}

StayAwake::~StayAwake()
{
    const windows::PowerCalls& calls = *g_calls.load();
    if (handle_ != -1) {
        const auto request = reinterpret_cast<HANDLE>(handle_);
        if ((requests_ & kExecutionRequired) != 0)
            calls.clear(request, PowerRequestExecutionRequired);
        if ((requests_ & kSystemRequired) != 0)
            calls.clear(request, PowerRequestSystemRequired);
        calls.close(request);
    }
    if ((requests_ & kExecutionState) != 0)
        calls.executionState(ES_CONTINUOUS);
}

namespace windows::test_hooks {
void UsePowerCalls(const PowerCalls* calls)
{
    g_calls = calls != nullptr ? calls : &kWindowsOwn;
}
}  // namespace windows::test_hooks

}  // namespace solvane::platform
