// The link against a controller whose every answer is the input's: its
// connect (status, parameter reads, the host's announcement), a parameter
// write and a read, and its close, while the controller answers each ADS
// read of the command's answer and the status with bytes from the input,
// made to echo the command's code and number when the input says so (so
// that the exchange's matching is reached, not only its time-outs).
//
// Input: byte 0 is how the controller answers, the rest the bytes of its
// replies' data, taken in turn for each (the area's 77 bytes, answer and
// status, or whatever length was asked), from the start again when they run
// out. The poll thread's reads take them as they come.
//   bit 0: the answer takes the last command's code
//   bit 1: ... and its number (else 0, or the number before it)
//   bit 2: the status reads state 5, no error (else as given)
//   bit 3: every ADS result is an error instead of 0
//   bit 4: each reply takes its own mode (these bits) from the bytes first
//
// Whatever the answers, the link must come back (its waits run on a fast
// clock), and an exchange it calls answered must carry the command's code.

#include "ads/AmsFrame.h"
#include "fuzz/support/FuzzSupport.h"
#include "instrument/ControllerMap.h"
#include "link/DeviceLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace solvane;
using namespace solvane::ads;

namespace {

// Real time ten thousand times as fast, with no floor under a wait for an
// answer: a hostile controller's time-outs cost milliseconds.
class FastClock final : public platform::Clock {
public:
    std::chrono::milliseconds Now() override
    {
        const auto real = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration_cast<std::chrono::milliseconds>(real * kFactor);
    }
    void Sleep(std::chrono::milliseconds duration) override
    {
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(duration) / kFactor);
    }
    std::chrono::microseconds WallTime(std::chrono::milliseconds duration) override
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(duration) / kFactor;
    }

private:
    static constexpr int kFactor = 10000;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class Controller {
public:
    bool Start()
    {
        listen_ = solvane::fuzz::ListenOnAnAddressOfItsOwn(180, kAmsTcpPort, ip_);
        if (listen_ < 0)
            return false;
        std::thread([this] { Serve(); }).detach();  // lives as long as the fuzzing process
        return true;
    }

    platform::IPv4 Address() const { return platform::IPv4{ip_}; }

    void SetAnswers(std::uint8_t mode, std::vector<std::uint8_t> answers)
    {
        std::lock_guard lock(mutex_);
        mode_ = mode;
        answers_ = std::move(answers);
        next_ = 0;
        command_ = {};
        previousNumber_ = 0;
    }

private:
    std::uint8_t Next()
    {
        if (answers_.empty())
            return 0;
        if (next_ >= answers_.size())
            next_ = 0;
        return answers_[next_++];
    }

    std::vector<std::uint8_t> Reply(const AmsFrameView& request)
    {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> data;
        const std::uint8_t mode = (mode_ & 16) != 0 ? Next() : mode_;
        const std::uint32_t result = (mode & 8) != 0 ? 0x701 : 0;
        switch (request.header.commandId) {
        case kCmdRead: {
            if (request.data.size() < 12)
                return {};
            const std::uint32_t offset = GetU32(request.data.data() + 4);
            const std::uint32_t length = std::min<std::uint32_t>(GetU32(request.data.data() + 8), 4096);
            AppendU32(data, result);
            AppendU32(data, length);
            const std::size_t at = data.size();
            for (std::uint32_t i = 0; i < length; ++i)
                data.push_back(Next());
            std::uint8_t* area = data.data() + at;
            std::size_t status = 0;
            if (offset == instrument::kAnswerArea.offset && length >= 32) {
                if ((mode & 1) != 0)
                    std::memcpy(area, &command_.code, 2);
                if ((mode & 2) != 0)
                    std::memcpy(area + 6, &command_.sequenceNumber, 4);
                else if ((mode & 1) != 0)
                    std::memcpy(area + 6, &previousNumber_, 4);
                status = 32;
            }
            if ((mode & 4) != 0 && length >= status + 8) {
                const std::int16_t running = 5;
                std::memcpy(area + status, &running, 2);
                std::memset(area + status + 4, 0, 4);
            }
            break;
        }
        case kCmdWrite:
            if (request.data.size() >= 12 + 32 && GetU32(request.data.data() + 4) == instrument::kCommandArea.offset) {
                previousNumber_ = command_.sequenceNumber;
                std::memcpy(&command_, request.data.data() + 12, sizeof command_);
            }
            AppendU32(data, result);
            break;
        case kCmdReadState:
            AppendU32(data, result);
            AppendU16(data, kAdsStateRun);
            AppendU16(data, 0);
            break;
        case kCmdReadDeviceInfo:
            AppendU32(data, result);
            for (int i = 0; i < 4 + 16; ++i)
                data.push_back(static_cast<std::uint8_t>(i < 4 ? 3 : 'x'));
            break;
        default:
            AppendU32(data, 0x701);
            break;
        }
        std::vector<std::uint8_t> frame;
        AppendFrame(frame, ReplyHeaderFor(request.header), data);
        return frame;
    }

    void Serve()
    {
        for (;;) {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::vector<std::uint8_t> in;
            std::uint8_t buffer[4096];
            for (bool open = true; open;) {
                AmsFrameView frame;
                std::size_t size = 0;
                const FrameStatus status = ParseFrame(in, 64 * 1024, &frame, &size);
                if (status == FrameStatus::Malformed)
                    break;
                if (status == FrameStatus::Complete) {
                    const std::vector<std::uint8_t> reply = Reply(frame);
                    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(size));
                    for (std::size_t done = 0; done < reply.size();) {
                        const ssize_t n = ::send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n <= 0) {
                            open = false;
                            break;
                        }
                        done += static_cast<std::size_t>(n);
                    }
                    continue;
                }
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                in.insert(in.end(), buffer, buffer + n);
            }
            ::close(fd);
        }
    }

    int listen_ = -1;
    std::array<std::uint8_t, 4> ip_{};
    std::mutex mutex_;
    std::uint8_t mode_ = 0;
    std::vector<std::uint8_t> answers_;
    std::size_t next_ = 0;
    instrument::DeviceCommand command_{};
    std::uint32_t previousNumber_ = 0;
};

Controller* g_controller = nullptr;
FastClock* g_clock = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_controller = new Controller;
    g_clock = new FastClock;
    if (!g_controller->Start()) {
        std::fprintf(stderr, "no loopback address to listen on\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    g_controller->SetAnswers(data[0], std::vector<std::uint8_t>(data + 1, data + size));
    link::DeviceLink link(*g_clock);
    if (link.Connect(g_controller->Address()) == link::kSucceeded) {
        link.SetParameter(2, 1.5, true);
        link.SetParameter(11, 4711, true);
        instrument::DeviceCommand read{};
        read.code = instrument::kReadParameter;
        read.parameter = 3;
        if (link.ExchangeCommand(read) == -1 && read.code != instrument::kReadParameter)
            std::abort();  // an answer taken for another command's
        link::DeviceStatus status;
        link.GetStatus(status);
        link.CopyParameters();
        link.Close();
    }
    link.StopPollThread();
    return 0;
}
