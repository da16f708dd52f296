#pragma once
// A stand-in progress window: writes every window message it receives into a
// timeline ("step n" for WM_UPDATE_PROGRESS with lParam 0, anything else in
// full).

#include "platform/WindowMessages.h"

#include <functional>
#include <string>
#include <vector>

namespace solvane::test {

class ProgressRecorder final : public platform::MessageWindow {
public:
    explicit ProgressRecorder(std::vector<std::string>& timeline) : timeline_(timeline) {}

    void PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam) override
    {
        if (message == platform::WM_UPDATE_PROGRESS && lParam == 0)
            timeline_.push_back("step " + std::to_string(wParam));
        else
            timeline_.push_back("message " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                                std::to_string(lParam));
        if (onStep)
            onStep(static_cast<int>(wParam));
    }

    // Runs on every message, in the middle of the session that posted it.
    std::function<void(int)> onStep;

private:
    std::vector<std::string>& timeline_;
};

}  // namespace solvane::test
