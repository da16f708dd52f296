#include "firmware/DownloadFirmware.h"

#include "ads/AdsLib.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ProgressWindow.h"
#include "firmware/RunState.h"
#include "firmware/SendAmsFrame.h"
#include "instrument/ControllerMap.h"
#include "platform/ConstantTime.h"
#include "platform/Deadline.h"
#include "platform/HostAddress.h"
#include "platform/Socket.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

namespace solvane::firmware {

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kHostAmsPort = 32779;
using instrument::kLoaderMessage;
using instrument::kLoaderRecord;
constexpr int kFirstRecordStep = 9;

// The loader's messages around the records, as the controller expects them.
struct LoaderMessage {
    std::span<const std::uint8_t> data;
    std::uint32_t invokeId;
    int step;
    std::chrono::milliseconds pause;
};
constexpr std::uint8_t kOpen1[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t kOpen2[] = {0xCA};
constexpr std::uint8_t kOpen3[] = {0x11};
constexpr std::uint8_t kOpen4[] = {0x0E};
constexpr std::uint8_t kOpen5[] = {0xCE, 0x01, 0x00, 0x00};  // 462
constexpr std::uint8_t kClose1[] = {0x14, 0x00, 0x00};
constexpr std::uint8_t kClose2[] = {0xD4};
constexpr std::uint8_t kClose3[] = {0xC4};
constexpr LoaderMessage kOpening[] = {
    {kOpen1, 1, 4, 1000ms}, {kOpen2, 2, 5, 1000ms}, {kOpen3, 3, 6, 1000ms},
    {kOpen4, 4, 7, 1000ms}, {kOpen5, 5, 8, 1000ms},
};
// Fixed steps, whatever the record count.
constexpr LoaderMessage kClosing[] = {
    {kClose1, 6, 57, 500ms}, {kClose2, 7, 58, 1000ms}, {kClose3, 8, 59, 1000ms},
};

// A controller takes the image once the download's connection has ended. A
// run request sent on a new connection right after our close can reach it
// first on a slow link, and it would run on with its old firmware; so our
// side is shut down and the controller's own close awaited before the
// connection goes. A controller that never closes costs this and no more.
constexpr std::chrono::milliseconds kControllerCloseWait = 2000ms;

void EndDownloadConnection(platform::SocketHandle fd, platform::Clock& clock)
{
    if (!platform::ShutdownSocket(fd, platform::ShutdownHow::Send))
        return;
    const auto deadline = platform::DeadlineAfter(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.WallTime(kControllerCloseWait)));
    for (;;) {
        const int waitMs = std::min<int>(platform::PollMilliseconds(deadline),
                                         static_cast<int>(ads::ServingWait::kWindowSlice.count()));
        if (waitMs <= 0)
            return;
        platform::PollEntry entry{fd, platform::kPollReadable};
        const int ready = platform::Poll(std::span(&entry, 1), waitMs);
        if (ready < 0)
            return;
        if (ready == 0) {
            clock.Serve();
            continue;
        }
        // Late replies are dropped; the end of the stream is the close.
        std::uint8_t buffer[1024];
        const long n = platform::Receive(fd, buffer, true);
        if (n == 0 || (n < 0 && platform::LastSocketError() == platform::SocketError::Other))
            return;
    }
}

class SocketHolder {
public:
    explicit SocketHolder(platform::SocketHandle fd) : fd_(fd) {}
    ~SocketHolder() { Close(); }
    SocketHolder(const SocketHolder&) = delete;
    SocketHolder& operator=(const SocketHolder&) = delete;
    platform::SocketHandle fd() const { return fd_; }
    void Close()
    {
        platform::CloseSocket(fd_);
        fd_ = platform::kNoSocket;
    }

private:
    platform::SocketHandle fd_;
};

}  // namespace

std::int32_t DownloadFirmware(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                              platform::Clock& clock, std::string_view accessCode, DownloadReport* report)
{
    return DownloadFirmware(platform::IPv4{{b0, b1, b2, b3}}, clock, accessCode, report);
}

std::int32_t DownloadFirmware(const platform::IPv4& controllerIp, platform::Clock& clock,
                              std::string_view accessCode, DownloadReport* report)
{
    if (!platform::EqualInConstantTime(accessCode, settings::kDownloadAccessCode))
        return kDownloadAccessDenied;
    DownloadReport ignored;
    DownloadReport& learnt = report != nullptr ? *report : ignored;
    learnt = DownloadReport{};

    const ads::AmsAddr controller{ads::NetIdOf(controllerIp), instrument::kControllerAdsPort};

    PostProgressStep(1, clock);
    // The download goes on whatever the answer: what became of the request
    // shows when the controller is reached again.
    learnt.controllerAnswered = RequestRunState(controllerIp, ads::kAdsStateStop, clock);
    PostProgressStep(2, clock);
    clock.Sleep(1000ms);

    SocketHolder socket(platform::OpenTcpSocket());
    if (socket.fd() == platform::kNoSocket)
        return kDownloadNoSocket;
    // Bounds the connect (and any send the controller stops reading) to about
    // what the original platform waited, instead of the kernel's two minutes
    // of a blocked user-interface thread.
    platform::SetSendTimeout(socket.fd(), 21s);
    if (!platform::Connect(socket.fd(), controllerIp, ads::kAmsTcpPort))
        return kDownloadConnectFailed;

    // Our address on this connection names the network the controller is
    // reached on, whatever the machine's own name resolves to (if anything).
    const std::optional<platform::IPv4> host = platform::LocalAddressOf(socket.fd());
    if (!host)
        return kDownloadHostUnresolved;
    const ads::AmsAddr source{ads::NetIdOf(*host), kHostAmsPort};
    PostProgressStep(3, clock);

    // A silent controller costs at most 30 ms per frame; the small send
    // buffer puts each frame on the wire before its reply is awaited.
    platform::SetReceiveTimeout(socket.fd(), clock.WallTime(30ms));
    platform::SetSendBufferSize(socket.fd(), 0);

    // The verdicts are not acted upon: the controller judges the image as a
    // whole when it is told to run.
    for (const LoaderMessage& m : kOpening) {
        learnt.controllerAnswered |= SendAmsFrame(controller, source, socket.fd(), kLoaderMessage, m.data, m.invokeId);
        PostProgressStep(m.step, clock);
        clock.Sleep(m.pause);
    }
    const FirmwareImage image = FirmwareImage::Embedded();
    for (std::size_t k = 0; k < image.RecordCount(); ++k) {
        learnt.controllerAnswered |= SendAmsFrame(controller, source, socket.fd(), kLoaderRecord, image.Record(k), 0);
        PostProgressStep(kFirstRecordStep + static_cast<int>(k), clock);
    }
    for (const LoaderMessage& m : kClosing) {
        learnt.controllerAnswered |= SendAmsFrame(controller, source, socket.fd(), kLoaderMessage, m.data, m.invokeId);
        PostProgressStep(m.step, clock);
        clock.Sleep(m.pause);
    }
    EndDownloadConnection(socket.fd(), clock);
    socket.Close();

    learnt.controllerAnswered |= RequestRunState(controllerIp, ads::kAdsStateRun, clock);
    // Confirmed: a lost request would leave the controller stopped. One that
    // no longer answers is restarting with its new image (or out of reach,
    // and the caller's reconnect tries look again).
    learnt.controllerAnswered |= ConfirmRunning(controllerIp, clock) != RunConfirmation::NoAnswer;
    PostProgressStep(60, clock);
    return kDownloadDone;
}

}  // namespace solvane::firmware
