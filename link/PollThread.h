#pragma once
// The poll thread of a connection: mirrors the link's command area into the
// controller and reads the controller's answer area and status block back,
// cycle after cycle, and tells the owner of state changes and of a lost
// connection. It runs from the connect until the link is closed or lost,
// and closes the ADS port itself as its last act.

#include "link/LinkFields.h"
#include "platform/Clock.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace solvane::link {

class PollThread {
public:
    PollThread(LinkFields& fields, platform::Clock& clock);
    // Waits for a thread still running.
    ~PollThread();
    PollThread(const PollThread&) = delete;
    PollThread& operator=(const PollThread&) = delete;

    // Starts the thread on the fields as they are (the caller holds the link
    // lock, which the thread's first copy then waits for).
    void Start();
    // Waits for the thread's end, however long it takes.
    void Join();
    // Waits at most limit; false when the thread is still running.
    bool WaitFor(std::chrono::milliseconds limit);

private:
    struct Finished;

    void Run(std::shared_ptr<Finished> state);

    LinkFields& fields_;
    platform::Clock& clock_;
    std::thread thread_;
    std::shared_ptr<Finished> finished_;
};

}  // namespace solvane::link
