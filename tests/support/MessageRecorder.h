#pragma once
// A window that records the window messages posted to it.

#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QObject>

#include <utility>
#include <vector>

namespace solvane::test {

struct Message {
    int message;
    long wParam;
    long lParam;
    bool operator==(const Message&) const = default;
};

class MessageRecorder : public QObject {
public:
    // Delivers what is waiting and returns everything received so far.
    std::vector<Message> Take()
    {
        QCoreApplication::sendPostedEvents(this);
        return std::exchange(messages_, {});
    }

    // (wParam, lParam) of the messages with this number.
    std::vector<std::pair<long, long>> TakeParams(int message)
    {
        std::vector<std::pair<long, long>> out;
        for (const Message& m : Take())
            if (m.message == message)
                out.emplace_back(m.wParam, m.lParam);
        return out;
    }

protected:
    bool event(QEvent* e) override
    {
        if (const auto* m = platform::WindowMessageEvent::From(e)) {
            messages_.push_back({m->message(), static_cast<long>(m->wParam()), static_cast<long>(m->lParam())});
            return true;
        }
        return QObject::event(e);
    }

private:
    std::vector<Message> messages_;
};

}  // namespace solvane::test
