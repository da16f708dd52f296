#pragma once
// The controller's firmware loader as the simulator runs it: takes the
// download's frames while the controller is stopped, and when it is told to
// run, judges the image as a whole. A verdict that accepts it means a restart
// with the new version.

#include "ads/AmsFrame.h"
#include "sim/SimulatedController.h"

#include <chrono>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace solvane::sim {

struct LoaderFaults {
    std::uint32_t errorCode = 0;  // frames are answered with this AMS error (0: normal)
    bool silent = false;          // frames are taken but not answered
    std::chrono::milliseconds replyDelay{0};
    int closeAfterFrame = 0;      // the connection goes after its n-th frame (0: never)
};

class FirmwareLoader {
public:
    struct FrameOutcome {
        std::optional<std::vector<std::uint8_t>> reply;
        std::chrono::milliseconds delay{0};
        bool closeConnection = false;
    };

    // A frame of the loader arrived on a connection that has carried
    // framesOnConnection of them (this one included).
    FrameOutcome Take(const ads::AmsFrameView& frame, std::span<const std::uint8_t> raw, const platform::IPv4& peer,
                      const ads::AmsNetId& self, bool stopped, int framesOnConnection);

    // The controller was stopped: a new session begins.
    void Begin();
    bool HasRecords() const { return records_ > 0; }
    // The controller is told to run after a session with records: the
    // verdict on the image. True when it was accepted.
    bool Judge();

    LoaderFaults faults;
    std::vector<DownloadFrame> frames;
    DownloadVerdict verdict;
    std::vector<DownloadVerdict> verdicts;  // every one, oldest first
    // Take an image only when no connection that carried loader frames is
    // still open at the run request.
    bool imageAfterClose = false;
    std::set<int> openDownloadConnections;  // ids of the socket loop

private:
    std::vector<std::uint8_t> image_;
    bool broken_ = false;
    int records_ = 0;
};

}  // namespace solvane::sim
