#pragma once
// The held-key rule of the wizard's windows: a key that is down when the page
// changes (Return that pressed Connect, say) goes on repeating onto the new
// page, or onto a box that came up meanwhile; its repeats, and its release,
// act no more until it is let go. A fresh press after that acts as ever.
//
// Plain C++: each window system feeds it its own key events, named by an id
// that is the same for the same physical key (a scan code or a virtual key).

#include <map>
#include <set>

namespace solvane::dialog {

class HeldKeys {
public:
    // The page changed: keys down now no longer act until released.
    void PageChanged() { heldOver_.insert(down_.begin(), down_.end()); }

    // A key went down (repeat: the window system says it repeats a held
    // key); true when the press is a held-over key's, to be dropped. time is
    // the event's time when the window system gives one (0 otherwise): some
    // repeat a held key as a release and a press of the same time, and when
    // the press is late, report the pair as a real release and a fresh press.
    bool Press(int key, bool repeat, unsigned long time = 0);
    // A key went up (repeat: half of a repeat pair); true when dropped.
    bool Release(int key, bool repeat, unsigned long time = 0);
    // Whether a press would be dropped, without taking it (a shortcut's look
    // ahead at the key).
    bool WouldDrop(int key, bool repeat, unsigned long time = 0) const
    {
        return (repeat && heldOver_.contains(key)) || PairedWithRelease(key, repeat, time);
    }

    bool Down(int key) const { return down_.contains(key); }

private:
    bool PairedWithRelease(int key, bool repeat, unsigned long time) const;

    std::set<int> down_;
    std::set<int> heldOver_;
    // When a held-over key was let go: a press of the same time is its repeat.
    std::map<int, unsigned long> releasedAt_;
};

}  // namespace solvane::dialog
