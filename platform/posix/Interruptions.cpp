#include "platform/Interruptions.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace solvane::platform {

namespace {

// Read and written from the signal handler: lock-free atomics only.
std::atomic<int> g_depth{0};
std::atomic<bool> g_held{false};
std::atomic<const std::string_view*> g_notice{&kHeldNotice};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<const std::string_view*>::is_always_lock_free);

// The scratch file to remove when the program ends here; written before
// g_scratchSet is raised, so the handler reads a whole name.
char g_scratch[PATH_MAX];
std::atomic<bool> g_scratchSet{false};

extern "C" void OnInterruption(int)
{
    // The interrupted code may be about to read errno (a receive's time-out).
    const int savedErrno = errno;
    if (g_depth.load() == 0 && !g_held.load()) {
        if (g_scratchSet.load())
            ::unlink(g_scratch);
        ::_exit(kExitInterrupted);
    }
    if (!g_held.exchange(true)) {
        // Standard error may be a terminal that is gone: said if it can be.
        const std::string_view* notice = g_notice.load();
        const ssize_t ignored = ::write(STDERR_FILENO, notice->data(), notice->size());
        (void)ignored;
    }
    errno = savedErrno;
}

}  // namespace

void InstallInterruptionHandling()
{
    // A write to a closed pipe or terminal fails with an error instead of
    // ending the program in the middle of an update.
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action{};
    action.sa_handler = OnInterruption;
    sigemptyset(&action.sa_mask);
    // Blocking calls of the update go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        struct sigaction before{};
        ::sigaction(signal, nullptr, &before);
        // A program started to ignore Ctrl-C or hang-ups (a background job,
        // nohup) keeps ignoring them.
        if (signal != SIGTERM && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

CriticalSpan::CriticalSpan(std::string_view notice) : notice_(notice)
{
    if (g_depth.load() == 0)
        g_notice = &notice_;
    ++g_depth;
}

CriticalSpan::~CriticalSpan()
{
    if (--g_depth == 0)
        g_notice = &kHeldNotice;
}

bool InterruptionHeld()
{
    return g_held.load();
}

ScratchFile::ScratchFile(const std::filesystem::path& path)
{
    const std::string& name = path.native();
    if (name.size() >= sizeof g_scratch)
        return;  // no such path can be made anyway
    std::memcpy(g_scratch, name.c_str(), name.size() + 1);
    g_scratchSet = true;
}

ScratchFile::~ScratchFile()
{
    g_scratchSet = false;
}

// A signal's handler runs on the reading thread before the read returns.
void SettleInterruptedRead() {}

namespace test_hooks {
void ForgetHeldInterruption()
{
    g_held = false;
}
}  // namespace test_hooks

}  // namespace solvane::platform
