#pragma once
// A stand-in progress window: writes every window message it receives into a
// timeline ("step n" for WM_UPDATE_PROGRESS with lParam 0, anything else in
// full).

#include "platform/WindowMessages.h"

#include <QObject>
#include <functional>
#include <string>
#include <vector>

namespace solvane::test {

class ProgressRecorder final : public QObject {
public:
    explicit ProgressRecorder(std::vector<std::string>& timeline) : timeline_(timeline) {}

    bool event(QEvent* e) override
    {
        const auto* m = platform::WindowMessageEvent::From(e);
        if (m == nullptr)
            return QObject::event(e);
        if (m->message() == platform::WM_UPDATE_PROGRESS && m->lParam() == 0)
            timeline_.push_back("step " + std::to_string(m->wParam()));
        else
            timeline_.push_back("message " + std::to_string(m->message()) + " " +
                                std::to_string(m->wParam()) + " " + std::to_string(m->lParam()));
        if (onStep)
            onStep(static_cast<int>(m->wParam()));
        return true;
    }

    // Runs on every message, in the middle of the session that posted it.
    std::function<void(int)> onStep;

private:
    std::vector<std::string>& timeline_;
};

}  // namespace solvane::test
