#pragma once
// Keeps a person's input from acting on the wizard while it is busy
// connecting or updating, when its waits serve the window system (so it keeps
// painting and answering the window manager) and a click would otherwise
// reach a handler in the middle of another one.
//
// While busy, clicks, keys (Escape among them) and close requests to the
// window are discarded. Input that was waiting when the busy time ended, and
// the second click of a double-click whose first click started it, are
// discarded as well: neither was meant for the page that is shown now.

#include "wizard/WindowSystemServing.h"

#include <QInputEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

namespace solvane::wizard {

class BusyGuard : public QObject {
public:
    explicit BusyGuard(QWidget* window);
    ~BusyGuard() override;

    bool IsBusy() const { return m_serving.has_value(); }

    // Brackets one busy time; nests.
    class Scope {
    public:
        explicit Scope(BusyGuard& guard) : m_guard(guard) { m_guard.Begin(); }
        ~Scope() { m_guard.End(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        BusyGuard& m_guard;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Begin();
    void End();
    bool ForWindow(QObject* target) const;
    bool IsStale(const QInputEvent& input) const;

    QPointer<QWidget> m_window;
    int m_depth = 0;
    std::optional<wizard::WindowSystemServing> m_serving;
    // Event time (the window system's milliseconds) of the last input the
    // window took, and when the busy time that followed it began.
    std::optional<unsigned long> m_lastInput;
    std::optional<unsigned long> m_startedBy;
    std::chrono::steady_clock::time_point m_startedAt;
    // Input stamped up to this time is stale.
    std::optional<unsigned long> m_staleUntil;
};

}  // namespace solvane::wizard
