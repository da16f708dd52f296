#include "platform/StayAwake.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace solvane::platform {

namespace {

// logind answers at once; a system bus that does not must not hold the
// update at its stop for long.
constexpr std::uint64_t kBusTimeoutUs = 2'000'000;

// logind's inhibitor: sleep and idle blocked until the descriptor it gives
// is closed (by us, or by the system when this process ends). Why not, or
// empty with fd set.
std::string Inhibit(int& fd)
{
    sd_bus* bus = nullptr;
    if (const int r = sd_bus_open_system(&bus); r < 0)
        return std::string("no system bus: ") + std::strerror(-r);
    sd_bus_set_method_call_timeout(bus, kBusTimeoutUs);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string why;
    const int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "sleep:idle",
                                     kStayAwakeWho, kStayAwakeReason, "block");
    int given = -1;
    if (r < 0)
        why = error.message != nullptr ? error.message : std::strerror(-r);
    else if (const int rr = sd_bus_message_read(reply, "h", &given); rr < 0)
        why = std::string("logind's answer: ") + std::strerror(-rr);
    // The message owns the descriptor it carries: ours is a copy.
    else if ((fd = ::fcntl(given, F_DUPFD_CLOEXEC, 3)) < 0)
        why = std::strerror(errno);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return why;
}

}  // namespace

StayAwake::StayAwake(const std::function<void(const std::string&)>& say)
{
    int fd = -1;
    const std::string why = Inhibit(fd);
    held_ = why.empty();
    handle_ = fd;
    if (!held_ && say)
        say(SleepNotHeldOffText(why));
}

StayAwake::~StayAwake()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

}  // namespace solvane::platform
