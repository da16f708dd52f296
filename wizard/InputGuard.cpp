#include "wizard/InputGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QStyleHints>

#include <algorithm>

namespace solvane::wizard {

namespace {

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// Event times wrap after 49 days; compare by difference.
bool NotLaterThan(unsigned long time, unsigned long limit)
{
    return static_cast<long>(time - limit) <= 0;
}

}  // namespace

InputGuard::InputGuard(QWidget* window) : m_window(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputGuard::~InputGuard()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(this);
}

void InputGuard::Begin()
{
    if (m_depth++ > 0)
        return;
    m_serving.emplace();
    m_startedBy = m_lastInput;
    m_startedAt = std::chrono::steady_clock::now();
    m_staleUntil.reset();
}

void InputGuard::End()
{
    if (--m_depth > 0)
        return;
    // What waits now came during the work: let it arrive and be discarded.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_serving.reset();
    PageChanged();
    if (m_startedBy) {
        // Input may still be on its way; its time says when it was made. A
        // double-click is two clicks within the double-click time.
        const auto workedFor = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - m_startedAt)
                                 .count();
        const long doubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        m_staleUntil = *m_startedBy + static_cast<unsigned long>(std::max<long>(workedFor, doubleClick));
    }
}

bool InputGuard::ForWindow(QObject* target) const
{
    if (m_window.isNull() || !target->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(target);
    return widget == m_window || m_window->isAncestorOf(widget);
}

void InputGuard::PageChanged()
{
    m_keys.PageChanged();
}

bool InputGuard::ForWindowOrItsBoxes(QObject* target) const
{
    if (m_window.isNull() || !target->isWidgetType())
        return false;
    for (auto* widget = static_cast<QWidget*>(target); widget != nullptr; widget = widget->parentWidget())
        if (widget == m_window)
            return true;
    return false;
}

bool InputGuard::HeldOver(const QKeyEvent& key)
{
    // The same physical key repeats with the same scan code; synthetic
    // events have none and are told apart by their key.
    const int id = key.nativeScanCode() != 0 ? static_cast<int>(key.nativeScanCode()) | (1 << 30) : key.key();
    // The X server repeats a held key as a release and a press of the same
    // time; HeldKeys pairs them by that time when Qt did not.
    const unsigned long time = key.timestamp();
    if (key.type() == QEvent::ShortcutOverride)
        return m_keys.WouldDrop(id, key.isAutoRepeat(), time);
    if (key.type() == QEvent::KeyPress)
        return m_keys.Press(id, key.isAutoRepeat(), time);
    return m_keys.Release(id, key.isAutoRepeat(), time);
}

bool InputGuard::IsStale(const QInputEvent& input) const
{
    const unsigned long time = input.timestamp();
    return time != 0 && m_staleUntil && NotLaterThan(time, *m_staleUntil);
}

bool InputGuard::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the application passes here: the cheap test first.
    const QEvent::Type type = event->type();
    const bool guarded = type == QEvent::Close || type == QEvent::Shortcut || type == QEvent::ShortcutOverride ||
                         IsUserInput(type);
    if (type == QEvent::Show && watched != m_window && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && ForWindowOrItsBoxes(watched))
        PageChanged();  // a box of the window came up
    if (!guarded)
        return false;
    // Keys are followed, and held ones discarded, in the window and its
    // boxes alike, working or not.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) &&
        ForWindowOrItsBoxes(watched) && HeldOver(static_cast<const QKeyEvent&>(*event))) {
        // Accepted, so it goes no further: not to a shortcut, nor up to the
        // parent, which would see it a second time.
        event->accept();
        return true;
    }
    if (!ForWindow(watched))
        return false;
    switch (type) {
    case QEvent::Close:
        if (watched != m_window || !Working())
            return false;
        event->ignore();
        return true;
    case QEvent::Shortcut:
        // A button's mnemonic (Alt+N and the like).
        return Working();
    case QEvent::ShortcutOverride:
        // Claiming the key keeps it from becoming a shortcut; as a key press
        // it is then discarded below.
        if (!Working() && !IsStale(static_cast<const QInputEvent&>(*event)))
            return false;
        event->accept();
        return true;
    default:
        break;
    }
    if (!IsUserInput(type))
        return false;
    const auto& input = static_cast<const QInputEvent&>(*event);
    if (Working() || IsStale(input)) {
        event->ignore();
        return true;
    }
    if (input.timestamp() != 0)
        m_lastInput = input.timestamp();
    return false;
}

}  // namespace solvane::wizard
