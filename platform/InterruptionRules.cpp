#include "platform/InterruptionRules.h"

#include "platform/Interruptions.h"

#include <atomic>
#include <cstring>

namespace solvane::platform {

namespace {

namespace mechanism = interruption_mechanism;

// Read and written from a signal handler: lock-free atomics only.
std::atomic<int> g_depth{0};
std::atomic<bool> g_held{false};
std::atomic<bool> g_noticeGiven{false};
std::atomic<const std::string_view*> g_notice{&kHeldNotice};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<const std::string_view*>::is_always_lock_free);

// The scratch file to remove when the program ends here; written before
// g_scratchSet is raised, so the handler reads a whole name. As long as the
// longest path either system can name.
std::filesystem::path::value_type g_scratch[32768];
std::atomic<bool> g_scratchSet{false};

}  // namespace

namespace interruption_rules {

void Interrupted(bool quiet)
{
    if (g_depth.load() == 0 && !g_held.load())
        mechanism::End(g_scratchSet.load() ? g_scratch : nullptr);
    g_held = true;
    if (!quiet && !g_noticeGiven.exchange(true))
        mechanism::Say(*g_notice.load());
}

bool WouldEnd()
{
    return g_depth.load() == 0 && !g_held.load();
}

bool SpanOpen()
{
    return g_depth.load() > 0;
}

bool RefusedAndHeld()
{
    g_held = true;
    return g_depth.load() > 0;
}

void Ending()
{
    if (g_depth.load() == 0)
        mechanism::End(g_scratchSet.load() ? g_scratch : nullptr);
    g_held = true;
}

}  // namespace interruption_rules

CriticalSpan::CriticalSpan(std::string_view notice) : notice_(notice)
{
    const auto lock = mechanism::Lock();
    // The notice is in place before the span counts.
    const bool outermost = g_depth.load() == 0;
    if (outermost)
        g_notice = &notice_;
    ++g_depth;
    if (outermost)
        mechanism::OutermostSpanBegan();
}

CriticalSpan::~CriticalSpan()
{
    const auto lock = mechanism::Lock();
    if (--g_depth == 0) {
        g_notice = &kHeldNotice;
        mechanism::OutermostSpanEnded();
    }
}

bool InterruptionHeld()
{
    return g_held.load();
}

ScratchFile::ScratchFile(const std::filesystem::path& path)
{
    const auto& name = path.native();
    if (name.size() >= std::size(g_scratch))
        return;  // no such path can be made anyway
    const auto lock = mechanism::Lock();
    std::memcpy(g_scratch, name.c_str(), (name.size() + 1) * sizeof g_scratch[0]);
    g_scratchSet = true;
}

ScratchFile::~ScratchFile()
{
    const auto lock = mechanism::Lock();
    g_scratchSet = false;
}

namespace test_hooks {
void ForgetHeldInterruption()
{
    g_held = false;
    g_noticeGiven = false;
}
}  // namespace test_hooks

}  // namespace solvane::platform
