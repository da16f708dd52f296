#pragma once
// Inside the platform library: a thread's wait that a POSIX signal handler
// may end (posix/: a semaphore, whose post is async-signal-safe; windows/:
// an event). Raised any number of times, a wait returns once for them.

namespace solvane::platform {

class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // From any thread, and from a signal handler.
    void Raise();
    // Until raised since the last wait returned.
    void Wait();

private:
    void* handle_;
};

}  // namespace solvane::platform
