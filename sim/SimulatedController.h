#pragma once
// A simulated Solvane instrument controller: the ADS server of a bus-terminal
// controller (AMS port 800, flag memory in index group 0x4020) running the
// instrument's controller program (command area 100, answer area 132,
// status block 164), and the firmware loader that takes the download frames
// on the same TCP port 48898 and restarts with the new firmware.
//
// Strict about what it accepts: wrong target NetId or port, unknown groups,
// out-of-range offsets and malformed frames are answered or refused as a
// real controller would, and a connection that sends garbage is closed
// without disturbing the others. Faults of a real instrument are switches.

#include "ads/AdsDef.h"
#include "instrument/ControllerMap.h"
#include "sim/Faults.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace solvane::sim {

inline constexpr std::uint32_t kFlagGroup = instrument::kFlagIndexGroup;
// The simulated PLC's flag memory: room around the areas the host uses.
inline constexpr std::size_t kFlagMemorySize = 4096;
inline constexpr std::uint16_t kDownloadOpen = instrument::kLoaderMessage;
inline constexpr std::uint16_t kDownloadRecord = instrument::kLoaderRecord;
// Largest AMS/TCP length a peer may announce: a write of the whole flag
// memory, or a firmware record, fits easily. A longer one ends the connection.
inline constexpr std::size_t kMaxFrameLength = 8192;

struct ControllerOptions {
    // Address to listen on; empty picks a free 127.x.y.z of its own.
    std::string address;
    std::uint16_t tcpPort = ads::kAmsTcpPort;

    std::uint8_t firmwareMajor = 4;
    std::uint8_t firmwareMinor = 2;
    std::int32_t hardwareNumber = 3600;
    // Parameters 0-15 as numbers; 4 and 10 come from the fields above.
    std::array<double, 16> parameters{1.5, 30.0, 2.25, 0.75, 0, 12.5, 3.125, 0.5, 0.25, 1, 0, 4711, 0, 5.5, 0, 3};
    // What a restart after a download resets the parameters to (except 4).
    std::array<double, 16> factoryParameters{0, 30.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    std::int16_t state = 5;
    std::int16_t stateDetail = 0;
    std::uint32_t errorCode = 0;
    float refFlow = 2.0f, gateFlow = 0.5f, partFlow = 0.5f, inFlowA = 1.0f, inFlowB = 0.8f;
    std::uint8_t focusMode = 0;

    // How long the controller does not listen while it restarts.
    std::chrono::milliseconds bootDelay{200};
    // State it comes back in after a restart.
    std::int16_t bootState = 5;
    // Close a connection that carried nothing for this long (0: never), as
    // bus-terminal controllers do after 10 s.
    std::chrono::milliseconds idleClose{0};
    // The controller program's cycle: a command written to the command area
    // is carried out this much later, as a PLC sees its inputs only at the
    // start of a cycle (0: at once, as the write is taken).
    std::chrono::milliseconds cyclePeriod{0};
    // Take a new firmware image only once every connection that carried its
    // download has closed: a run request that comes while one is still open
    // runs the old firmware on, as the instrument's loader does.
    bool imageAfterDownloadClosed = false;
    // Serve requests for any target NetId, as a controller behind a relay
    // or a router that the host addresses by the relay's IP.
    bool anyTargetNetId = false;
    // The controller's own AMS NetId; none: its address + .1.1. Another one
    // is a controller set up by hand, which refuses requests for the usual.
    std::optional<ads::AmsNetId> netId;

    // What it does wrong (nothing, by default).
    Faults faults;
};

// One executed command of the controller program, as it arrived.
struct CommandRecord {
    std::array<std::uint8_t, 32> bytes{};
    std::uint16_t code = 0;
    std::uint32_t sequenceNumber = 0;
    std::uint16_t parameter = 0;
    bool answered = false;
};

// One frame of the firmware download, exactly as received.
struct DownloadFrame {
    std::vector<std::uint8_t> bytes;
    platform::IPv4 peer{};  // the address the frame came from
};

// One ADS request as received (for tests that check what the host sent).
struct RequestRecord {
    std::uint16_t command = 0;
    std::uint32_t indexGroup = 0;
    std::uint32_t indexOffset = 0;
    std::uint32_t length = 0;
    std::uint16_t adsState = 0;  // WriteControl
    ads::AmsAddr source{};
    ads::AmsAddr target{};
    std::uint32_t invokeId = 0;
    platform::IPv4 peer{};  // the address the request came from
};

struct DownloadVerdict {
    bool complete = false;  // a run request followed a download
    bool accepted = false;
    // The run request came while a connection of the download was still
    // open, and the controller ran on with its old firmware.
    bool connectionOpen = false;
    std::string reason;     // why an image was refused
    std::uint8_t major = 0, minor = 0;
};

class SimulatedController {
public:
    explicit SimulatedController(ControllerOptions options = {});
    ~SimulatedController();
    SimulatedController(const SimulatedController&) = delete;
    SimulatedController& operator=(const SimulatedController&) = delete;

    // Binds and starts serving on a thread of its own. False with *error set
    // when the address cannot be bound.
    bool Start(std::string* error = nullptr);
    void Stop();

    std::string Address() const;
    std::array<std::uint8_t, 4> AddressBytes() const;
    ads::AmsNetId NetId() const;

    // --- What the controller holds and has seen (thread-safe copies) ---
    std::vector<std::uint8_t> Memory(std::uint32_t offset, std::uint32_t length) const;
    double Parameter(int number) const;
    std::uint8_t FirmwareMajor() const;
    std::uint8_t FirmwareMinor() const;
    std::uint16_t AdsState() const;
    // The instrument state word of the status block.
    std::int16_t State() const;
    // Listening on its address: not restarting and not gone for good. A
    // controller that is merely silent still counts.
    bool Reachable() const;
    std::vector<CommandRecord> Commands() const;
    std::vector<RequestRecord> Requests() const;
    std::vector<DownloadFrame> DownloadFrames() const;
    std::vector<std::uint16_t> WriteControlStates() const;
    DownloadVerdict LastDownload() const;
    // Every verdict so far, oldest first: one per run request after a
    // download, so a test can count the downloads an update took.
    std::vector<DownloadVerdict> Downloads() const;
    int Restarts() const;
    int RejectedWrites() const;  // parameter writes with a wrong write guard
    int ConnectionsAccepted() const;
    int ReadsServed() const;  // ADS reads answered with data
    void ClearRecords();

    // --- Instrument state ---
    void SetState(std::int16_t state);
    void SetStateDetail(std::int16_t detail);
    void SetErrorCode(std::uint32_t code);
    void SetFlows(float refFlow, float gateFlow, float partFlow, float inFlowA, float inFlowB,
                  std::uint8_t focusMode);
    void SetParameter(int number, double value);
    void SetFirmwareVersion(std::uint8_t major, std::uint8_t minor);
    void SetHardwareNumber(std::int32_t number);

    // --- Faults while running ---
    // Changes what the controller does wrong (see Faults) under its lock; a
    // delay or a silence takes effect at once. One call may change several:
    //     sim.ChangeFaults([](sim::Faults& f) { f.silent = true; });
    void ChangeFaults(const std::function<void(Faults&)>& change);
    // Restarts now, as a controller's watchdog or a power cut does: every
    // connection goes, nothing listens for the boot delay, then it runs what
    // it ran before with the settings it held (a download under way is
    // lost).
    void Restart();
    // Closes every open connection now.
    void DropConnections();

    // --- ControllerOptions fields, changed while running ---
    void SetIdleClose(std::chrono::milliseconds idle);
    void SetBootState(std::int16_t state);
    void SetBootDelay(std::chrono::milliseconds delay);
    void SetCyclePeriod(std::chrono::milliseconds period);
    void SetImageAfterDownloadClosed(bool on);
    void SetAnyTargetNetId(bool on);

private:
    struct Impl;
    // Changes the options under the lock, and has the loop look at them
    // again: a delay or a silence takes effect at once.
    template <class Change> void Set(Change change);
    std::unique_ptr<Impl> impl_;
};

}  // namespace solvane::sim
