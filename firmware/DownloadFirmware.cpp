#include "firmware/DownloadFirmware.h"

#include "ads/AdsLib.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ProgressWindow.h"
#include "firmware/SendAmsFrame.h"
#include "instrument/ControllerMap.h"
#include "platform/HostAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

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

// Compares in time independent of where the codes differ.
bool SameCode(std::string_view presented, std::string_view configured)
{
    if (presented.size() != configured.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < configured.size(); ++i)
        difference |= static_cast<unsigned char>(presented[i] ^ configured[i]);
    return difference == 0;
}

// The download goes on whatever the answer: what became of the request shows
// when the controller is reached again. True when the controller acknowledged
// it.
bool RequestRunState(const ads::AmsAddr& controller, std::uint16_t state)
{
    ads::AdsPortOpen();
    const long rc = ads::AdsSyncWriteControlReq(&controller, state, 0, 0, nullptr);
    ads::AdsPortClose();
    return rc == ads::kNoError;
}

class SocketHolder {
public:
    explicit SocketHolder(int fd) : fd_(fd) {}
    ~SocketHolder() { Close(); }
    SocketHolder(const SocketHolder&) = delete;
    SocketHolder& operator=(const SocketHolder&) = delete;
    int fd() const { return fd_; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

void SetTimeout(int fd, int option, std::chrono::microseconds timeout)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

std::int32_t DownloadFirmware(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                              platform::Clock& clock, std::string_view accessCode, DownloadReport* report)
{
    if (!SameCode(accessCode, settings::kDownloadAccessCode))
        return kDownloadAccessDenied;
    DownloadReport ignored;
    DownloadReport& learnt = report != nullptr ? *report : ignored;
    learnt = DownloadReport{};

    const ads::AmsAddr controller{ads::AmsNetId{{b0, b1, b2, b3, 1, 1}}, instrument::kControllerAdsPort};

    PostProgressStep(1);
    learnt.controllerAnswered = RequestRunState(controller, ads::kAdsStateStop);
    PostProgressStep(2);
    clock.Sleep(1000ms);

    SocketHolder socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return kDownloadNoSocket;
    // Bounds the connect (and any send the controller stops reading) to about
    // what the original platform waited, instead of the kernel's two minutes
    // of a blocked user-interface thread.
    SetTimeout(socket.fd(), SO_SNDTIMEO, 21s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ads::kAmsTcpPort);
    const std::uint8_t ip[4] = {b0, b1, b2, b3};
    std::memcpy(&address.sin_addr.s_addr, ip, 4);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return kDownloadConnectFailed;

    const platform::HostAddressResult host = platform::HostIPv4();
    if (host.error == platform::HostAddressError::NameUnavailable)
        return kDownloadNoHostName;
    if (host.error == platform::HostAddressError::NameUnresolved)
        return kDownloadHostUnresolved;
    const ads::AmsAddr source{
        ads::AmsNetId{{host.address[0], host.address[1], host.address[2], host.address[3], 1, 1}},
        kHostAmsPort};
    PostProgressStep(3);

    // A silent controller costs at most 30 ms per frame; the small send
    // buffer puts each frame on the wire before its reply is awaited.
    SetTimeout(socket.fd(), SO_RCVTIMEO, clock.WallTime(30ms));
    const int noBuffer = 0;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDBUF, &noBuffer, sizeof noBuffer);

    // The verdicts are not acted upon: the controller judges the image as a
    // whole when it is told to run.
    for (const LoaderMessage& m : kOpening) {
        learnt.controllerAnswered |= SendAmsFrame(controller, source, socket.fd(), kLoaderMessage, m.data, m.invokeId);
        PostProgressStep(m.step);
        clock.Sleep(m.pause);
    }
    const FirmwareImage image = FirmwareImage::Embedded();
    for (std::size_t k = 0; k < image.RecordCount(); ++k) {
        learnt.controllerAnswered |= SendAmsFrame(controller, source, socket.fd(), kLoaderRecord, image.Record(k), 0);
        PostProgressStep(kFirstRecordStep + static_cast<int>(k));
    }
    for (const LoaderMessage& m : kClosing) {
        learnt.controllerAnswered |= SendAmsFrame(controller, source, socket.fd(), kLoaderMessage, m.data, m.invokeId);
        PostProgressStep(m.step);
        clock.Sleep(m.pause);
    }
    socket.Close();

    learnt.controllerAnswered |= RequestRunState(controller, ads::kAdsStateRun);
    PostProgressStep(60);
    return kDownloadDone;
}

}  // namespace solvane::firmware
