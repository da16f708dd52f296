#pragma once
// The power request that keeps Windows awake while the instrument is
// stopped (StayAwake.h), through calls a test can record: Wine has no power
// requests of its own.

#include <windows.h>

namespace solvane::platform::windows {

struct PowerCalls {
    HANDLE(WINAPI* create)(PREASON_CONTEXT);
    BOOL(WINAPI* set)(HANDLE, POWER_REQUEST_TYPE);
    BOOL(WINAPI* clear)(HANDLE, POWER_REQUEST_TYPE);
    BOOL(WINAPI* close)(HANDLE);
    EXECUTION_STATE(WINAPI* executionState)(EXECUTION_STATE);
};

namespace test_hooks {
// The calls StayAwake makes from now on; nullptr: Windows' own.
void UsePowerCalls(const PowerCalls* calls);
}  // namespace test_hooks

}  // namespace solvane::platform::windows
