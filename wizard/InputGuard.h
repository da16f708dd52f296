#pragma once
// Keeps a person's input from acting on the wizard while it works on the
// window's thread (connecting, updating), when its waits serve the window
// system (so it keeps painting and answering the window manager) and a click
// would otherwise reach a handler in the middle of another one.
//
// While it works, clicks, keys (Escape among them) and close requests to the
// window are discarded. Input that was waiting when the work ended, and
// the second click of a double-click whose first click started it, are
// discarded as well: neither was meant for the page that is shown now.
//
// A key held down while the page changes (Return that pressed Connect, say)
// goes on repeating onto the new page, or onto a question box that came up
// meanwhile: its repeats, and its release, are discarded until it is let go.
// A fresh press after that acts as ever.

#include "dialog/HeldKeys.h"
#include "wizard/WindowSystemServing.h"

#include <QInputEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

namespace solvane::wizard {

class InputGuard : public QObject {
public:
    explicit InputGuard(QWidget* window);
    ~InputGuard() override;

    bool Working() const { return m_serving.has_value(); }

    // The window shows another page now: keys down at this moment no longer
    // act until they are released. The end of the work counts as one, and
    // so does a box of the window coming up.
    void PageChanged();

    // One span of work; nests.
    void Begin();
    void End();

    // Brackets one span of work.
    class Scope {
    public:
        explicit Scope(InputGuard& guard) : m_guard(guard) { m_guard.Begin(); }
        ~Scope() { m_guard.End(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        InputGuard& m_guard;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ForWindow(QObject* target) const;
    // The window or a box it owns (a message box is a window of its own).
    bool ForWindowOrItsBoxes(QObject* target) const;
    // Follows which keys are down; true when this key event is a held key's
    // that came over from before the page changed.
    bool HeldOver(const QKeyEvent& key);
    bool IsStale(const QInputEvent& input) const;

    QPointer<QWidget> m_window;
    int m_depth = 0;
    std::optional<wizard::WindowSystemServing> m_serving;
    // Event time (the window system's milliseconds) of the last input the
    // window took, and when the work that followed it began.
    std::optional<unsigned long> m_lastInput;
    std::optional<unsigned long> m_startedBy;
    std::chrono::steady_clock::time_point m_startedAt;
    // Input stamped up to this time is stale.
    std::optional<unsigned long> m_staleUntil;
    dialog::HeldKeys m_keys;
};

}  // namespace solvane::wizard
