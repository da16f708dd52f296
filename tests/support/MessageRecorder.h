#pragma once
// A window that records the window messages posted to it, from any thread.

#include "platform/WindowMessages.h"

#include <mutex>
#include <utility>
#include <vector>

namespace solvane::test {

struct Message {
    int message;
    long wParam;
    long lParam;
    bool operator==(const Message&) const = default;
};

class MessageRecorder final : public platform::MessageWindow {
public:
    void PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam) override
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({message, static_cast<long>(wParam), static_cast<long>(lParam)});
    }

    // Everything received so far.
    std::vector<Message> Take()
    {
        std::lock_guard lock(mutex_);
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

private:
    std::mutex mutex_;
    std::vector<Message> messages_;
};

}  // namespace solvane::test
