#include "dialog/HeldKeys.h"

namespace solvane::dialog {

bool HeldKeys::PairedWithRelease(int key, bool repeat, unsigned long time) const
{
    const auto released = releasedAt_.find(key);
    return !repeat && time != 0 && released != releasedAt_.end() && released->second == time;
}

bool HeldKeys::Press(int key, bool repeat, unsigned long time)
{
    down_.insert(key);
    if (PairedWithRelease(key, repeat, time))
        heldOver_.insert(key);
    else if (!repeat)
        heldOver_.erase(key);  // a fresh press: let go where we did not see it
    if (!repeat)
        releasedAt_.erase(key);
    return heldOver_.contains(key);
}

bool HeldKeys::Release(int key, bool repeat, unsigned long time)
{
    // The last release (not a repeat's) lets the key go.
    const bool heldOver = heldOver_.contains(key);
    if (!repeat) {
        down_.erase(key);
        heldOver_.erase(key);
        if (heldOver && time != 0)
            releasedAt_[key] = time;
    }
    return heldOver;
}

}  // namespace solvane::dialog
