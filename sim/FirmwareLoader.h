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

class FirmwareLoader {
public:
    // options outlives the loader: its faults, and whether an image waits
    // for the download's connections to close, are read from there.
    explicit FirmwareLoader(const ControllerOptions& options) : options_(options) {}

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

    std::vector<DownloadFrame> frames;
    DownloadVerdict verdict;
    std::vector<DownloadVerdict> verdicts;  // every one, oldest first
    // Connections that carried loader frames and are still open (ids of the
    // socket loop): with imageAfterDownloadClosed, one of them at the run
    // request keeps the old firmware.
    std::set<int> openDownloadConnections;

private:
    const ControllerOptions& options_;
    std::vector<std::uint8_t> image_;
    bool broken_ = false;
    int records_ = 0;
};

}  // namespace solvane::sim
