#pragma once
// An X server of the test's own (Xvfb, on a display number it picks itself)
// with a window manager, so a real program can be started in a real window
// and driven with the mouse and the keyboard through the server.

#include <string>
#include <sys/types.h>

namespace solvane::test {

class XSession {
public:
    // Starts the server and the window manager; Ready() says whether both run.
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Why() const { return why_; }
    // ":<n>"
    const std::string& Display() const { return display_; }

private:
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string display_;
    std::string why_;
    bool ready_ = false;
};

}  // namespace solvane::test
